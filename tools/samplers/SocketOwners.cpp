#include "samplers/SocketOwners.h"

#include "samplers/ProcReader.h"

#include <charconv>

namespace corvint::tools {

std::optional<std::uint64_t> SocketOwners::socketInode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (link.size() <= prefix.size() + 1 || !link.starts_with(prefix) || link.back() != ']')
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return inode;
}

SocketOwners SocketOwners::find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes)
{
    SocketOwners owners;
    if (inodes.empty())
        return owners;
    std::unordered_map<std::int32_t, std::uint64_t> startOf;
    for (const std::int32_t pid : ProcReader::pids(root)) {
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        std::optional<ProcCounters> info;
        for (const std::string &fd : root.listDir(fdDir)) {
            const auto link = root.readLink(fdDir + "/" + fd);
            if (!link)
                continue;
            const auto inode = socketInode(*link);
            if (!inode || !inodes.contains(*inode))
                continue;
            if (!info) {
                std::string stat;
                ProcCounters c;
                if (!root.readFile("/proc/" + std::to_string(pid) + "/stat", stat) || !ProcReader::parseStat(stat, c))
                    break; // gone while we looked
                info = std::move(c);
            }
            const auto held = owners.pidOfInode.find(*inode);
            if (held != owners.pidOfInode.end()) {
                const std::uint64_t otherStart = startOf[held->second];
                if (otherStart > info->startTicks || (otherStart == info->startTicks && held->second > pid))
                    continue;
            }
            owners.pidOfInode[*inode] = pid;
            startOf[pid] = info->startTicks;
            owners.comm[pid] = info->comm;
        }
    }
    return owners;
}

} // namespace corvint::tools
