#pragma once

#include <optional>
#include <string>

// Moves a removed unit file into a folder only root can read, never replacing anything and never following a
// symbolic link at either end: a link moves as the link itself.
namespace corvint::Quarantine {

// Makes the folder (and its parent) when missing: owned by the effective user, mode 0700. Nothing when it is ready
// and can be written, else why not.
std::optional<std::string> prepare(const std::string &folder);

// Moves <sourceFolder>/<name> to <folder>/<stamp>-<name>, or <stamp>-<n>-<name> when that is taken. Across file
// systems the entry is copied (a link as a link) and then unlinked. Only a regular file or a link moves. The name it
// got, or why it failed (first).
struct Moved {
    std::optional<std::string> name;
    std::optional<std::string> error;
};
Moved move(const std::string &sourceFolder, const std::string &name, const std::string &folder,
           const std::string &stamp);

} // namespace corvint::Quarantine
