#pragma once

#include "updates/DebianControl.h"

#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace corvint {

// Reads what a Debian package says of itself. The package is an ar archive: "debian-binary", then the control
// archive ("control.tar", ".tar.gz" or ".tar.xz"), then the data; only the first two are read, in memory, each within
// a cap, so a hostile package costs no more than those caps and can't make the reader wait.
namespace DebianPackage {

// The most the control archive may unpack to, and the most its control file may hold.
inline constexpr qsizetype maxControlArchive = 1024 * 1024;
inline constexpr qsizetype maxControlFile = 64 * 1024;

// Package and Version of the control file; none for anything that is not a well-formed package within the caps
// (an unknown format or compression, a damaged archive, a control file missing, doubled or not a plain file, a field
// given twice or over several lines).
std::optional<DebianControl> control(QByteArrayView package);

// dpkg's order of versions ([epoch:]upstream[-revision]; "~" before anything, even the end): negative when `a` comes
// first, 0 when they are the same version, positive when `b` does.
int compareVersions(QStringView a, QStringView b);

} // namespace DebianPackage

} // namespace corvint
