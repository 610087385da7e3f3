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

// The same from the files' text.
std::optional<std::vector<CoreTicks>> parseCoreTicks(std::string_view procStat);
std::optional<std::int64_t> parseBootTime(std::string_view procStat);
std::optional<std::array<double, 3>> parseLoadAverage(std::string_view loadavg);

} // namespace corvint::KernelStats
