#pragma once

#include "proc/OutsideFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvint {

// Files in the user's and the system's folders, read and written the one safe way. Reading is OutsideFile's (a
// regular file only, bounded in size and time), for paths Qt names. Writing replaces the file whole, through a new
// file renamed over it, and never writes into whatever a link at the path points to unless the caller says the
// user keeps the file there.
namespace RegularFile {

using Limits = OutsideFile::Limits;
using Refusal = OutsideFile::Refusal;

// The whole content; none when the file is refused (why says how).
std::optional<QByteArray> read(const QString &path, const Limits &limits, Refusal *why = nullptr);

// Why a file was refused, as the end of a sentence: "it is not a regular file".
QString reason(Refusal why);

// What a write does when the path is a link.
enum class AtLink {
    // The link itself is replaced by a file of the user's own: the file it pointed to stays as it was.
    replace,
    // The file the link leads to is written, when it is a regular file (a user who keeps the file elsewhere and links
    // to it keeps it there); otherwise the link is replaced.
    writeTarget,
};

// Puts the bytes at the path, making missing folders: readers see the old file or the new one, never a part. A
// regular file keeps its permissions; a new one gets the usual ones. Nothing when done, else "Couldn't write
// <path>: <reason>".
std::optional<QString> write(const QString &path, const QByteArray &bytes, AtLink atLink = AtLink::replace);

// A new file at the path, written whole before it appears and never replacing anything there (a link included).
struct Created {
    bool taken = false;           // something is at the path already
    std::optional<QString> error; // any other failure: "Couldn't write <path>: <reason>"

    bool ok() const { return !taken && !error; }
};
Created create(const QString &path, const QByteArray &bytes);

} // namespace RegularFile

} // namespace corvint
