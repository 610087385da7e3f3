#pragma once

#include "proc/FsRoot.h"
#include "proc/ProcDir.h"
#include "samplers/ProcReader.h"

#include <ctime>
#include <optional>
#include <vector>

namespace corvint::tools {

// What ProcReader::readAll gives, read again and again for the top stand-in at a fraction of the cost: /proc stays open
// and every file is read relative to it; memory comes from statm while no swap is in use; the run count of a
// single-threaded process comes from its own schedstat, without listing its threads; and a process whose processor time
// (the kernel's nanosecond clock of the whole process, every thread included) has not moved since the last read has not
// run since, so it keeps the run count of that read. (A thread just put on a processor moves the clock at its next tick
// or switch; its run is counted at the next read, not lost.) Nor have its other figures moved: its processor ticks
// follow that clock, only its own threads make or end threads, and its memory (anonymous plus swapped) changes only
// while it runs (short of a debugger writing into it), so such a process gives the counters of that read again without
// its files being read.
// On the system's own /proc (the only place the clock is used too), a process's stat, statm and schedstat (a
// single-threaded one's own, or each thread's) stay open from one read to the next and are read again in place, which
// costs a fraction of opening them, within a quarter of the descriptor limit; so do meminfo and loadavg.
class ProcScanner {
public:
    explicit ProcScanner(FsRoot root = FsRoot());
    ~ProcScanner();
    ProcScanner(const ProcScanner &) = delete;
    ProcScanner &operator=(const ProcScanner &) = delete;

    // Every process, in pid order; a process that vanishes while it is read is left out. Empty when /proc can't be
    // listed. Valid until the next call.
    const std::vector<ProcCounters> &readAll();
    // The load average, through the same kept file.
    std::optional<LoadAverage> loadAverage();

private:
    struct ThreadFile {
        std::int32_t tid = 0;
        int fd = -1;
    };
    struct Known {
        std::int32_t pid = 0;
        std::uint64_t startTicks = 0;
        std::optional<clockid_t> clock;
        std::optional<std::uint64_t> runtimeNanos;
        std::uint64_t runs = 0;
        int statFd = -1;
        int statmFd = -1;
        int schedstatFd = -1;
        std::vector<ThreadFile> threadFiles; // sorted by tid
        bool seen = false;
        // What the last read gave.
        ProcCounters counters;
    };

    // <pid>/<name> through `kept`, which it opens and keeps when it may, or closes when its process has gone.
    std::optional<std::string_view> readKept(int &kept, std::int32_t pid, const char *name);
    std::optional<std::string_view> readKept(int &kept, const char *rel);
    void close(Known &known);
    static void closeThreads(Known &known);
    // `gone`: the kernel has no such process any more.
    std::optional<std::uint64_t> runtimeOf(Known &known, bool &gone);
    std::uint64_t runsOfThreads(Known &known);

    FsRoot m_root;
    ProcDir m_proc;
    std::uint64_t m_pageSize = 4096;
    std::vector<char> m_taskDents;
    std::vector<std::int32_t> m_tids;
    std::vector<ThreadFile> m_nextThreadFiles;
    int m_meminfoFd = -1;
    int m_loadavgFd = -1;
    std::vector<Known> m_known; // sorted by pid
    // Kept from read to read with the room of the last few, so that a sample of thousands of processes neither maps
    // fresh pages nor hands them back.
    std::vector<std::int32_t> m_pids;
    std::vector<Known> m_next;
    std::vector<ProcCounters> m_out;
};

} // namespace corvint::tools
