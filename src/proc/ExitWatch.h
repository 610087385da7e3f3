#pragma once

#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvint {

// Tells, for a bounded set of processes, whether each is still the one it was, with one system call for all of them:
// a process descriptor (pidfd) stays bound to the process it was opened for and turns readable once that process has
// ended, whoever holds its pid afterwards. A reader opens a watch before it reads what identifies the process (its
// stat), so that a watch still quiet at a later poll proves that read was of the watched process and that the pid has
// named it ever since. Meant for processes whose other marks can't tell them apart: one that has never run has a
// processor clock of 0, as a new process under its pid would.
//
// Each descriptor counts in the kept-file budget that ProcDir shares among the program's readers. Where one can't be
// opened (the kernel has no pidfds, the set or the budget is full, no descriptor is left) the watch is simply not
// held and the reader reads the process as it would without it. Not shareable between threads.
class ExitWatch {
public:
    static constexpr std::size_t defaultBound = 256;

    explicit ExitWatch(std::size_t bound = defaultBound);
    ~ExitWatch();
    ExitWatch(const ExitWatch &) = delete;
    ExitWatch &operator=(const ExitWatch &) = delete;

    // Starts watching the process that now holds `pid`; true when it is watched (already or now). Call it before
    // reading the process's files.
    bool add(std::int32_t pid);
    void remove(std::int32_t pid);
    // Polls every watch at once without waiting: a process that has ended is no longer watched; the others are held
    // from now on. A poll that fails holds none until the next.
    void poll();
    // Whether `pid` is watched and its process was live at the last poll after the watch was opened.
    bool holds(std::int32_t pid) const;
    // Drops the watches whose pid `keep(pid)` turns down.
    template <typename F> void keepOnly(F &&keep);
    void clear();

    std::size_t size() const { return m_watches.size(); }
    std::size_t bound() const { return m_bound; }

private:
    struct Watch {
        std::int32_t pid = 0;
        int fd = -1;
        bool held = false;
    };
    static void close(Watch &watch);
    std::vector<Watch>::iterator find(std::int32_t pid);
    std::vector<Watch>::const_iterator find(std::int32_t pid) const;

    std::size_t m_bound;
    bool m_unsupported = false;   // the kernel has no pidfds
    std::vector<Watch> m_watches; // sorted by pid
    std::vector<pollfd> m_pollFds;
};

template <typename F> void ExitWatch::keepOnly(F &&keep)
{
    const auto end = std::remove_if(m_watches.begin(), m_watches.end(), [&keep](Watch &watch) {
        if (keep(watch.pid))
            return false;
        close(watch);
        return true;
    });
    m_watches.erase(end, m_watches.end());
}

} // namespace corvint
