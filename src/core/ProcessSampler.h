#pragma once

#include "core/EfficiencyRegistry.h"
#include "core/NetTopParser.h"
#include "core/ProcSample.h"
#include "core/TopRow.h"
#include "platform/Date.h"
#include "platform/LibProc.h"
#include "platform/ProcTable.h"
#include "proc/FsRoot.h"
#include "proc/RecentPeak.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvint {

// Turns the kernel's process table into one tick's list of ProcSample: identity, status and usage of every
// process, with processor and disk rates from the previous pass. Used only on the sampler's queue.
class ProcessSampler {
public:
    // The latest complete table of the top child, by pid (TopStream::latest()).
    using TopTable = corvint::TopTable;

    // What the nettop sampler knows at the time of a pass (NetTopSampler::rates() and totals()): per pid, the rates
    // of its latest run (bytes per second) and the counters of its latest run. A pid without an entry gets 0.
    using NetRate = corvint::NetRate;
    using NetTotal = NetBytes;
    struct NetCounters {
        NetRates rates;
        corvint::NetCounters totals;
    };

    // Each process's share of the GPU between the GPU sampler's last two runs, 0 to 1.
    using GpuShares = std::unordered_map<std::int32_t, double>;

    // The pids the Efficiency Mode throttle holds right now (a copy taken under its lock). A held process is
    // stopped for most of every cycle, and shows as running, not suspended.
    using HeldPids = std::function<std::vector<std::int32_t>()>;

    // Nanoseconds of a monotonic clock that does not count suspend; by default the steady clock.
    using MonoClock = std::function<std::uint64_t()>;

    explicit ProcessSampler(FsRoot root = FsRoot());

    void setThrottlePids(HeldPids held) { m_held = std::move(held); }
    // A process's rate divides by the time between the reads of its stat lines, which the table takes.
    void setClock(MonoClock clock) { m_table.setClock(std::move(clock)); }

    // A process that hasn't run since it was last read has its memory and priority read again within this many seconds
    // (see ProcTable): those may be that old, every figure that moves only while it runs is exact.
    static constexpr double idleRefreshSeconds = 3;
    // The same while nothing on screen shows any process's memory. At some thousands of processes the memory read
    // again is about half of a pass beyond the processes' clocks; shown again, all of it is that fresh a few passes
    // later.
    static constexpr double idleRefreshUnshownSeconds = 15;

    // One pass over every process, in pid order. `now` is the tick's time. `taskCounters`: the kernel's, read before
    // the pass from the same /proc (see ProcTable::read); unknown, /proc is listed. `whole`: every process is read
    // afresh, none taken as it was. `swapInUse`: whether the same /proc's meminfo said swap is in use this tick;
    // unknown, the table reads it.
    std::vector<ProcSample> sample(Date now, const TopTable &top, const NetCounters &net, const GpuShares &gpu,
                                   const EfficiencyRegistry &efficiency,
                                   const std::optional<KernelStats::TaskCounters> &taskCounters = std::nullopt,
                                   bool whole = false, std::optional<bool> swapInUse = std::nullopt);

    // Whether the priority of a process that hasn't run is read again (see ProcTable::setRefreshPriority).
    void setPriorityWanted(bool wanted) { m_table.setRefreshPriority(wanted); }
    // Whether something shows processes' memory: the memory of one that hasn't run is read again within
    // idleRefreshSeconds if so, within idleRefreshUnshownSeconds if not.
    void setMemoryWanted(bool wanted) { m_memoryWanted = wanted; }

    // The processes of the last pass taken as an earlier read found them.
    std::size_t reusedLastPass() const { return m_table.reusedLastPass(); }

    const FsRoot &root() const { return m_table.root(); }

    // Forgets the previous counters, so the next pass has no rates; what is known of each process's life stays.
    // Also closes the files of /proc it keeps open between passes.
    void reset();

    // Elements the per-process lists kept between passes have room for, the table's included. Sized by the most
    // processes of the last few passes (see RecentPeak), not by the most it ever saw.
    std::size_t heldCapacity() const;

    // The `now` of the previous pass; none before the first and after a reset.
    std::optional<Date> lastTime() const { return m_lastTime; }

private:
    struct Prev {
        std::int32_t pid;
        Date start;
        std::uint64_t at;
        double cpuNanos;
        std::uint64_t diskRead;
        std::uint64_t diskWrite;
        bool diskKnown; // the storage counters were readable, not taken as 0
    };
    struct Static {
        std::int32_t pid;
        Date start;
        std::optional<QString> path;
        std::int32_t responsible;
        QString pathName; // the path's last component
        // When the executable can't be read, a command name cut to the kernel's 15 bytes, completed from argv[0].
        QString longComm;
        QString longCommOf;
        // The executable lies in a bundle, whose name this thread reads rather than the main thread.
        bool inBundle = false;
    };

    // Null when the process has ended since the table was read: what is left of it would be a row without its facts.
    const Static *staticsFor(const LibProc::Kinfo &process);
    const Prev *prevFor(const LibProc::Kinfo &process);
    const QString &userFor(std::uint32_t uid);
    bool held(std::int32_t pid) const;
    void readHeld();
    // Once the count has stayed down for a few passes, the lists give back the room the most processes took.
    void giveBackSlack();

    ProcTable m_table;
    std::uint32_t m_myUID;
    HeldPids m_held;
    std::optional<Date> m_lastTime;
    bool m_memoryWanted = true;

    // Both sorted by pid, like the table, so a pass walks them alongside it; the next ones are built in the spare
    // vectors and swapped in, which keeps their storage from pass to pass.
    std::vector<Prev> m_prev, m_nextPrev;
    std::vector<Static> m_statics, m_nextStatics;
    std::size_t m_prevCursor = 0;
    std::size_t m_staticsCursor = 0;

    std::vector<LibProc::Kinfo> m_kinfo;
    std::vector<std::int32_t> m_heldPids;
    RecentPeak m_room; // of the lists of processes above
    std::uint32_t m_lastUid = 0;
    QString m_lastUser;
    // The executable of the last process seen for the first time, and its last component.
    QString m_lastPath;
    QString m_lastPathName;
};

} // namespace corvint
