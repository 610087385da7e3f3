#pragma once

#include "platform/DesktopEntry.h"
#include "proc/OutsideFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The reader of one freedesktop desktop entry file, apart from any index of them: the applications index and the
// autostart folders both read entries through it.
namespace corvint::DesktopEntryFile {

// Entries are a few kilobytes; anything far larger is not one.
inline constexpr OutsideFile::Limits kReadLimits{1024 * 1024};

// The keys of the file's [Desktop Entry] group with the string escapes of their values undone; the first of a
// repeated key counts. Other groups (actions) are left out.
QHash<QString, QString> mainGroup(const QByteArray &data);

// The fields an entry file's [Desktop Entry] group gives, Name chosen for a POSIX locale name ("de_DE.UTF-8@euro";
// empty: Name); id, file path and programs stay empty. Nothing for an entry that is hidden, not an application, or
// has no name.
std::optional<DesktopEntry> parse(const QByteArray &data, const QString &locale);

// The Icon of the entry file at that path (a theme icon name or an image file); nothing when the file is refused
// or names no icon.
std::optional<QString> iconOfFile(const QString &path);

// Exec split into arguments by the quoting rules (the string escapes already undone); nothing when a quote is left
// open or no argument remains. Field codes are left in place.
std::optional<QStringList> splitExec(const QString &exec);

} // namespace corvint::DesktopEntryFile
