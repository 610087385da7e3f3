#pragma once

#include "proc/FsRoot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvint {

// Which installed Debian package a file belongs to, from dpkg's database under a root: the status file names the
// installed packages and their maintainers, each package's list names its files. The lists are read line by line and
// never kept, so a lookup costs one pass over them and little memory.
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
    // The same as owners(), but nothing also when the list of an installed package can't be read, so that "no
    // owner" holds for certain, as root needs it before it moves a file away.
    std::optional<std::vector<std::optional<Package>>> certainOwners(const std::vector<std::string> &paths) const;

private:
    std::optional<std::vector<std::optional<Package>>> lookUp(const std::vector<std::string> &paths,
                                                              bool everyList) const;

    FsRoot m_root;
};

} // namespace corvint
