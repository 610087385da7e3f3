#pragma once

#include "proc/FsRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvint {

// The cgroup folders a process table has found its processes in: one shared record per folder, however many processes
// are in it, and each folder's members (its cgroup.procs) read at most once per pass of the table that asks: one read
// lists every member, where each member's own /proc/<pid>/cgroup would cost a file each.
class CgroupFolders {
public:
    // A folder of the systemd hierarchy below the root (mount and path, as ProcFiles's systemdCgroup gives them).
    struct Folder {
        std::string path;
        bool appUnit = false; // an application unit of a user session (ProcFiles::isAppUnit)
    };

    explicit CgroupFolders(FsRoot root) : m_root(std::move(root)) {}

    // The record of `path`, the one already held by some process when there is one.
    std::shared_ptr<const Folder> intern(std::string path, bool appUnit);

    // Forgets the member lists of the last pass: the next ask reads again.
    void startPass() { m_listings.clear(); }
    // The pids listed by the folder's cgroup.procs, sorted; none when it can't be read. Read once per pass.
    const std::vector<std::int32_t> *members(const std::string &path);
    // Whether `pid` is listed in the folder this pass.
    bool holds(const std::string &path, std::int32_t pid);

    // Records kept, those no process holds any more included until the next sweep.
    std::size_t internedCount() const { return m_interned.size(); }

private:
    FsRoot m_root;
    std::unordered_map<std::string, std::weak_ptr<const Folder>> m_interned;
    std::size_t m_internedAfterSweep = 0;
    std::unordered_map<std::string, std::unique_ptr<std::vector<std::int32_t>>> m_listings;
    std::string m_text;
};

} // namespace corvint
