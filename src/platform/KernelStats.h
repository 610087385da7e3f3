#pragma once

#include "proc/FsRoot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Processor time, boot time and load from the kernel's /proc counters.
namespace corvint::KernelStats {

// One logical processor's cumulative time in clock ticks. Linux's finer states are folded into the four the
// engine knows: system takes irq, softirq and steal; idle takes iowait.
struct CoreTicks {
    int cpu = 0;
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;

    bool operator==(const CoreTicks &) const = default;
};

// One entry per online logical processor in /proc/stat order; nothing when the file can't be read or lists none.
std::optional<std::vector<CoreTicks>> coreTicks(const FsRoot &root);

// "btime" of /proc/stat: the boot time in whole seconds since 1970.
std::optional<std::int64_t> bootTime(const FsRoot &root);

// The 1-, 5- and 15-minute load averages of /proc/loadavg.
std::optional<std::array<double, 3>> loadAverage(const FsRoot &root);

// Two counters that move whenever the kernel's set of tasks changes: `forks`, the tasks made since boot ("processes"
// of /proc/stat), and `tasks`, the tasks there are (after the "/" in the fourth field of /proc/loadavg). A task is
// made only by a fork, which moves `forks`; one ends only by being released, which lowers `tasks`.
struct TaskCounters {
    std::uint64_t forks = 0;
    std::uint64_t tasks = 0;

    bool operator==(const TaskCounters &) const = default;
};

// The same from the files' text.
std::optional<std::vector<CoreTicks>> parseCoreTicks(std::string_view procStat);
// Into `out` (emptied first, its room kept); false where the other gives nothing.
bool parseCoreTicks(std::string_view procStat, std::vector<CoreTicks> &out);
std::optional<std::int64_t> parseBootTime(std::string_view procStat);
std::optional<std::array<double, 3>> parseLoadAverage(std::string_view loadavg);
std::optional<std::uint64_t> parseForks(std::string_view procStat);
std::optional<std::uint64_t> parseTaskCount(std::string_view loadavg);

} // namespace corvint::KernelStats
