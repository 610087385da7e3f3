#pragma once

#include "platform/FsRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvint::tools {

// Which process holds each socket, from the "socket:[<inode>]" links under /proc/<pid>/fd. Without privilege only
// the caller's own processes can be looked into; the sockets of others stay unowned.
struct SocketOwners {
    std::unordered_map<std::uint64_t, std::int32_t> pidOfInode;
    std::unordered_map<std::int32_t, std::string> comm;

    // Only the inodes asked for. A socket shared by several processes (inherited across fork) goes to the one that
    // started last, the likelier user of an inherited connection; ties go to the higher pid.
    static SocketOwners find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes);

    // The inode of a "socket:[123]" link target.
    static std::optional<std::uint64_t> socketInode(std::string_view link);
};

} // namespace corvint::tools
