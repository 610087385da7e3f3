#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The service-manager stand-in's commands, over systemctl. A run is a sequence of commands; every argument is
// checked before any of them runs, so a bad word anywhere means nothing is done. So is a removal that may not go
// ahead: of a unit file an installed package ships, or into a quarantine that can't be made or written.
namespace corvint::LaunchctlCommand {

// The status of a run with an argument that isn't accepted.
inline constexpr int kUsage = 64;
// The status of "print <target>" for a unit that isn't loaded from an existing file.
inline constexpr int kNotFound = 113;

struct Settings {
    // The caller's real user id: the only user domain it may name.
    unsigned uid = 0;
    // Run as root (by pkexec or otherwise): user domains are refused and no test setting is read.
    bool elevated = false;
    std::string systemctl = "/usr/bin/systemctl";
    // Prefix of the unit folders, of the unit files a check looks at and of the package database.
    std::string root;
    std::string quarantine = "/var/lib/corvint/removed";
    // The environment of systemctl; empty: this process's.
    std::vector<std::string> childEnvironment;
    // The UTC time as yyyyMMdd-HHmmss, for names in the quarantine.
    std::function<std::string()> stamp;
    // All systemctl runs of one run together, below the engine's own time-out.
    std::chrono::milliseconds budget = std::chrono::seconds(8);

    // From the process: the real uid, the effective uid and PKEXEC_UID, and unless elevated CORVINT_SYSTEMCTL,
    // CORVINT_LAUNCHCTL_ROOT and CORVINT_REMOVED_FOLDER.
    static Settings fromEnvironment();
    // The same from a process's ids and an environment's variables (nothing for one not set).
    static Settings fromProcess(unsigned uid, unsigned euid, const std::function<const char *(const char *)> &variable);
};

struct Outcome {
    int status = 0;
    std::string output;
};

Outcome run(const std::vector<std::string> &arguments, const Settings &settings);

// A service unit name as systemd accepts it: at most 255 characters of A-Z a-z 0-9 : - _ . \ @, ending in
// ".service", not beginning with "-" or ".".
bool isValidUnitName(std::string_view name);

// The folders whose units `remove` takes, below no root.
const std::vector<std::string> &removableFolders();

} // namespace corvint::LaunchctlCommand
