#pragma once

#include "proc/RecentPeak.h"
#include "samplers/ProcReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint::tools {

// One row of the top stand-in's table.
struct TopLine {
    std::int32_t pid = 0;
    double cpuPercent = 0;
    std::uint64_t memory = 0;
    double power = 0;
    std::int64_t threads = 0;

    bool operator==(const TopLine &) const = default;
};

// Turns successive reads of the process counters into per-interval rows.
class TopSampler {
public:
    // Processor share of one wake-up per second, in percent of a core, in the energy estimate.
    static constexpr double wakeupCost = 0.02;

    explicit TopSampler(long clockTicksPerSecond);

    // Rows for one read taken at `now` (monotonic seconds), in the order given. A process without an earlier read
    // (the first sample, a new process, a reused pid) gets 0 for %CPU and POWER. The processor time is the clock's
    // where both reads have it, else the ticks'. Valid until the next call.
    const std::vector<TopLine> &update(const std::vector<ProcCounters> &procs, double now);

    // The energy-impact estimate: processor use plus a cost per wake-up, since waking an idle core costs energy
    // beyond the time spent running.
    static double power(double cpuPercent, double wakeupsPerSecond);

private:
    struct Prev {
        std::int32_t pid;
        std::uint64_t startTicks;
        std::uint64_t life;
        std::uint64_t cpuTicks;
        std::optional<std::uint64_t> cpuNanos;
        std::uint64_t runs;
    };

    long m_ticksPerSecond;
    // By pid; a table of thousands is looked up without a node per process, and kept from sample to sample with its
    // room, as are the rows.
    std::vector<Prev> m_prev;
    std::vector<Prev> m_next;
    std::vector<TopLine> m_rows;
    RecentPeak m_room; // of the lists above, in processes
    double m_prevTime = 0;
    bool m_hasPrev = false;
};

} // namespace corvint::tools
