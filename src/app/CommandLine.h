#pragma once

#include <QString>

#include <optional>

namespace corvint::CommandLine {

// What `corvint --help` prints: the options a user may give. The internal ones (the developer entry, the throttle's
// watchdog) are left out.
QString helpText();

// What `corvint --version` prints.
QString versionText();

// When the arguments ask for the help or the version: prints it on stdout and gives the exit status (0). None for
// anything else, which opens the window.
std::optional<int> answer(int argc, char **argv);

} // namespace corvint::CommandLine
