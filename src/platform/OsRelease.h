#pragma once

#include "proc/FsRoot.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace corvint {

// The distribution's identity from os-release: /etc/os-release, else /usr/lib/os-release.
struct OsRelease {
    QHash<QString, QString> fields;

    // KEY=value lines; a value may be in double or single quotes, and backslash escapes in double quotes are undone.
    // Comments, blank lines and malformed lines are skipped.
    static OsRelease parse(const QByteArray &text);
    // Empty when neither file can be read.
    static OsRelease read(const FsRoot &root);

    // NAME, else "Linux".
    QString name() const;
    // The host of HOME_URL in lower case without a leading "www."; empty when there is none.
    QString domain() const;
};

} // namespace corvint
