#pragma once

#include "proc/FsRoot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvint {

// What a systemd unit file says about how its service starts, read the way systemd reads it: sections, comments
// ("#", ";"), continuation lines, the quoting of command lines and the common specifiers. Drop-in folders are not
// read.
namespace UnitFiles {

// The values of %h, %u and %U: the user's for user units, root's for system units.
struct Specifiers {
    QString home;
    QString user;
    QString uid;
};

struct Unit {
    // The program of the first non-empty ExecStart= of [Service], and its arguments (the program first, without
    // the argv[0] an "@" prefix gives).
    std::optional<QString> program;
    QStringList arguments;
    QString description;        // [Unit] Description=, what the unit says it is
    bool wanted = false;        // [Install] WantedBy= or RequiredBy=
    bool restartAlways = false; // [Service] Restart=always
    bool calendarTimer = false; // a sibling .timer with OnCalendar=
    bool intervalTimer = false; // a sibling .timer with a monotonic On...Sec=

    bool operator==(const Unit &) const = default;
};

// Unit files larger than this are not read.
inline constexpr qint64 kMaxSize = 1024 * 1024;

// The keys of one section, in file order, values as written (continuations joined). Repeated keys are kept.
QList<std::pair<QString, QString>> section(const QByteArray &text, const QString &name);

// A command line split into words by systemd's quoting: double and single quotes, backslash escapes. Nothing when a
// quote is left open.
std::optional<QStringList> splitCommand(const QString &line);

// %h, %u, %U and %% replaced; other specifiers left as written.
QString expandSpecifiers(const QString &word, const Specifiers &specifiers);

// The service's unit text read into a Unit; a bare program name is looked up in /usr/local/sbin, /usr/local/bin,
// /usr/sbin and /usr/bin below the root. timerText is the sibling timer's text, when there is one.
Unit parse(const QByteArray &serviceText, const std::optional<QByteArray> &timerText, const Specifiers &specifiers,
           const FsRoot &root);

} // namespace UnitFiles

} // namespace corvint
