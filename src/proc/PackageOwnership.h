#pragma once

#include "proc/FsRoot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvint {

// Which installed Debian package a file belongs to, from dpkg's database under a root: the status file names the
// packages, their states and maintainers, each package's list names its files, and the diversions file says which
// paths a package's file was moved away from. The lists are read line by line and never kept, so a lookup costs one
// pass over them and little memory.
class PackageOwnership {
public:
    struct Package {
        std::string name;
        std::string architecture;
        std::optional<std::string> maintainer; // "Name <address>" as written

        bool operator==(const Package &) const = default;
    };

    explicit PackageOwnership(FsRoot root = FsRoot());

    // The installed packages ("installed" state) of a status file, in its order. Stanzas without a usable name are
    // skipped.
    static std::vector<Package> parseStatus(std::string_view status);

    // The spellings a file may be listed under: the path itself, then its other spelling on a merged-/usr system
    // (/lib/x <-> /usr/lib/x, likewise bin, sbin, lib32, lib64, libx32).
    static std::vector<std::string> spellings(const std::string &path);

    // The owner of each path (nothing for a path no installed package lists), in one pass over the lists. Nothing at
    // all when the status file cannot be read.
    std::optional<std::vector<std::optional<Package>>> owners(const std::vector<std::string> &paths) const;
    std::optional<std::optional<Package>> owner(const std::string &path) const;
    // As root needs it before it moves a file away, where "no owner" must hold for certain: a package owns its
    // listed files in every state but not-installed (one mid-upgrade or half-configured still ships them), one with
    // only its configuration left owns its conffiles, and nothing at all comes back when the database, the
    // diversions or the list of a package that owns files can't be read whole.
    std::optional<std::vector<std::optional<Package>>> certainOwners(const std::vector<std::string> &paths) const;

private:
    struct Diversion {
        std::string from, to, by;
    };
    // Nothing when the file can't be read whole and the answer must be certain.
    std::optional<std::vector<Diversion>> readDiversions(bool certain) const;
    std::optional<std::vector<std::optional<Package>>> lookUp(const std::vector<std::string> &paths,
                                                              bool certain) const;

    FsRoot m_root;
};

} // namespace corvint
