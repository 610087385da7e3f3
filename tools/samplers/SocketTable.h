#pragma once

#include "proc/FsRoot.h"
#include "proc/ProcDir.h"
#include "samplers/ProcReader.h"
#include "samplers/TaskMarks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvint::tools {

// The processes of /proc and the sockets among their descriptors, for a caller that looks again and again: /proc
// stays open, and is listed again only when the kernel may have made a process since the last listing.
class SocketTable {
public:
    // A process's pid and the inode number of its /proc entry, which tells it from a later one under the same pid.
    using Process = std::pair<std::int32_t, std::uint64_t>;

    explicit SocketTable(const FsRoot &root);
    ~SocketTable();
    SocketTable(const SocketTable &) = delete;
    SocketTable &operator=(const SocketTable &) = delete;

    bool ok();

    // Every process, sorted. The last listing again while the task marks stand where they stood just before it, unless
    // `relist`: a new process takes the pid the kernel gives next, which moves the last pid, and only a whole turn of
    // the pids between two looks could bring it back to the same number with as many tasks as before (the caller's
    // full looks relist). Listed always when the marks can't be read or this /proc is not that of the program's own
    // pid namespace, the one whose last pid the marks give.
    const std::vector<Process> &processes(bool relist);
    // Whether the last processes() listed /proc.
    bool listedLast() const { return m_listedLast; }

    // `gone`: the process ended before its descriptors could be listed.
    enum class Look { refused, noDescriptors, descriptors, gone };

    // f(fd, inode) for each socket among the process's descriptors, until f returns false.
    Look sockets(std::int32_t pid, const std::function<bool(std::int32_t, std::uint64_t)> &f);

    // f(child) for each pid the process's main thread lists as a child it started. The kernel builds the list a page
    // at a time, so a child that ends meanwhile may push another out of it: what it gives is each a child, not all.
    void children(std::int32_t pid, const std::function<void(std::int32_t)> &f);

    std::optional<std::uint64_t> socketAt(std::int32_t pid, std::int32_t fd);

    // The process's processor time in nanoseconds, which stands still while the process doesn't run; none when it
    // can't be asked, or when this /proc is not the kernel's of the program's own pid namespace, whose pids the
    // kernel's clocks take. `gone`, when given, says whether the clock found the process ended.
    std::optional<std::uint64_t> runtime(std::int32_t pid, bool *gone = nullptr);

    std::optional<ProcCounters> stat(std::int32_t pid);
    // Keeps the stat files of these processes (the holders, read again at every run) open for the next runs' stat(),
    // and no others.
    void keepStats(const std::vector<std::int32_t> &pids);

private:
    std::optional<TaskMarks> readMarks();
    bool ownPidSpace();

    ProcDir m_proc;
    std::vector<char> m_buf;
    int m_loadavg = -1;
    std::optional<bool> m_ownPidSpace;
    std::vector<Process> m_processes;
    std::optional<TaskMarks> m_listedAt; // the marks read just before m_processes was listed
    bool m_listedLast = false;
    std::unordered_map<std::int32_t, int> m_stats; // pid: its kept stat file, -1 until read
};

} // namespace corvint::tools
