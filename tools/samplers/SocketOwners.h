#pragma once

#include "proc/FsRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvint::tools {

class SocketTable;

// What one run learnt about where sockets are held, for the next run to look there first. Kept between runs in a
// private folder (see SocketOwnerMemory::load and save); never trusted as it stands: a holder is checked with one
// look at its descriptor before it counts.
struct SocketOwnerMemory {
    struct Holder {
        std::int32_t pid = 0;
        std::uint64_t startTicks = 0;
        std::int32_t fd = 0;

        bool operator==(const Holder &) const = default;
    };

    std::string bootId;
    std::int64_t fullWalkAt = 0; // milliseconds since boot
    // Every process of that run: pid and the inode number of its /proc entry, which a new process under a reused
    // pid does not share. Sorted.
    std::vector<std::pair<std::int32_t, std::uint64_t>> processes;
    std::unordered_map<std::uint64_t, Holder> holders;
    // Sockets that no process we may look into held.
    std::unordered_set<std::uint64_t> unowned;
    // Processes that held a socket asked for, or whose descriptors we may not read, as `processes` gives them: a
    // process they start may have one of those sockets from them. Sorted.
    std::vector<std::pair<std::int32_t, std::uint64_t>> mayHandDown;
    // The kernel threads among `processes`, which a look through every process passes over. Sorted.
    std::vector<std::pair<std::int32_t, std::uint64_t>> kernelThreads;
    // Processes that started several of the new processes passed over (a build's make): the next run takes the
    // parent of the new processes they list as children from that list instead of each one's stat. Sorted.
    std::vector<std::pair<std::int32_t, std::uint64_t>> parents;
    // Processes that held no socket asked for when last looked into, as `processes` gives them, with their processor
    // time read just before that look. One whose time still stands has not run since, so its descriptors are as they
    // were: a look through every process passes it over. (Not so for two processes that share one table of
    // descriptors without being threads of one process, which is rare: one that runs changes the other's.) Sorted.
    struct Idle {
        std::pair<std::int32_t, std::uint64_t> process;
        std::uint64_t runtimeNs = 0;

        bool operator==(const Idle &) const = default;
        auto operator<=>(const Idle &) const = default;
    };
    std::vector<Idle> idle;

    bool operator==(const SocketOwnerMemory &) const = default;

    std::string text() const;
    // None for a text that isn't exactly what text() writes.
    static std::optional<SocketOwnerMemory> parse(std::string_view text);

    // "<runtime folder>/corvint", made (0700) when missing; none unless the runtime folder is an absolute path and
    // both are real folders of this user that no one else may write to.
    static std::optional<std::string> privateFolder(const char *runtimeFolder);
    static std::optional<SocketOwnerMemory> load(const std::string &folder);
    // Written whole under another name and then moved in place.
    bool save(const std::string &folder) const;
};

// Which process holds each socket, from the "socket:[<inode>]" links under /proc/<pid>/fd. Without privilege only
// the caller's own processes can be looked into; the sockets of others stay unowned.
struct SocketOwners {
    // A full look through every process at least this often, for what the memory can't tell: a socket handed to
    // another process that already ran, or a process that has become readable.
    static constexpr std::int64_t fullWalkEveryMs = 20'000;

    std::unordered_map<std::uint64_t, std::int32_t> pidOfInode;
    std::unordered_map<std::int32_t, std::string> comm;

    // Only the inodes asked for. A socket shared by several processes (inherited across fork) goes to the one that
    // started last, the likelier user of an inherited connection; ties go to the higher pid.
    static SocketOwners find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes);

    // The same answer, with the help of the previous run's memory, which it then updates; `nowMs` is milliseconds
    // since boot. Looks only at the remembered holders, at processes that are new since and whose parent may have
    // handed them a socket (see SocketOwnerMemory::mayHandDown; a parent that is not listed may have), and for a
    // socket new since then at the processes that held sockets before, then at the other new processes; through
    // every process when one of those doesn't settle a socket, when the memory is missing, from another boot or older
    // than fullWalkEveryMs. (A new process whose parent has ended is its new parent's child by then: a socket it got
    // at its start counts for it from the next full look.)
    static SocketOwners find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes,
                             SocketOwnerMemory &memory, std::int64_t nowMs);
    // The same with this boot's id (bootId()) given, for a caller that runs again and again within one boot.
    static SocketOwners find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes,
                             SocketOwnerMemory &memory, std::int64_t nowMs, const std::string &bootId);
    // The same through a table kept from one run to the next, which lists /proc again only when a process may have
    // started since (SocketTable::processes); `memory` is then the one its last run left.
    static SocketOwners find(SocketTable &table, const std::unordered_set<std::uint64_t> &inodes,
                             SocketOwnerMemory &memory, std::int64_t nowMs, const std::string &bootId);

    // /proc/sys/kernel/random/boot_id; empty when it can't be read.
    static std::string bootId(const FsRoot &root);

    // The inode of a "socket:[123]" link target.
    static std::optional<std::uint64_t> socketInode(std::string_view link);
};

} // namespace corvint::tools
