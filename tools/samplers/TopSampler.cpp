/*
 * Turns the difference between two reads of the process counters into processor and energy
 * figures. Each update looks its processes up in `m_prev`, collects the current read in `m_next`
 * and swaps the two, so the next call compares against this one. Calls must come in time order:
 * where `now` has not moved on, the rows get 0 for both figures.
 */
#include "samplers/TopSampler.h"

#include "proc/PeakCapacity.h"

#include <algorithm>

namespace corvint::tools {

// The rate is a divisor later, so a value of 0 or less, such as the -1 of a failed sysconf,
// becomes 100.
TopSampler::TopSampler(long clockTicksPerSecond) : m_ticksPerSecond(clockTicksPerSecond > 0 ? clockTicksPerSecond : 100)
{}

// For example, 10 percent and 50 wake-ups per second give 10 + 0.02 * 50 = 11.
double TopSampler::power(double cpuPercent, double wakeupsPerSecond)
{
    return cpuPercent + wakeupCost * wakeupsPerSecond;
}

const std::vector<TopLine> &TopSampler::update(const std::vector<ProcCounters> &procs, double now)
{
    const double elapsed = m_hasPrev ? now - m_prevTime : 0;
    const auto byPid = [](const Prev &a, const Prev &b) { return a.pid < b.pid; };
    m_next.clear();
    m_next.reserve(procs.size());
    m_rows.clear();
    m_rows.reserve(procs.size());
    for (const ProcCounters &c : procs) {
        TopLine row{c.pid, 0, c.memory, 0, c.threads};
        const Prev key{c.pid, 0, 0, 0, std::nullopt, 0};
        const auto prev = std::lower_bound(m_prev.begin(), m_prev.end(), key, byPid);
        // The pid alone isn't enough: a reused one would be measured against the counters of
        // another process.
        if (elapsed > 0 && prev != m_prev.end() && prev->pid == c.pid && prev->startTicks == c.startTicks &&
            prev->life == c.life) {
            // A thread that ended takes its runs along, so the sum may go down.
            const std::uint64_t runs = c.runs > prev->runs ? c.runs - prev->runs : 0;
            // 500,000,000 ns more over 2 seconds is 0.5 / 2 * 100 = 25 percent. A counter that
            // fell gives 0, as the unsigned difference would wrap.
            double seconds = 0;
            if (c.cpuNanos && prev->cpuNanos)
                seconds = static_cast<double>(*c.cpuNanos > *prev->cpuNanos ? *c.cpuNanos - *prev->cpuNanos : 0) / 1e9;
            else if (c.cpuTicks > prev->cpuTicks)
                seconds = static_cast<double>(c.cpuTicks - prev->cpuTicks) / static_cast<double>(m_ticksPerSecond);
            row.cpuPercent = seconds / elapsed * 100.0;
            row.power = power(row.cpuPercent, static_cast<double>(runs) / elapsed);
        }
        m_next.push_back({c.pid, c.startTicks, c.life, c.cpuTicks, c.cpuNanos, c.runs});
        m_rows.push_back(row);
    }
    // The scanner gives pid order already; a pid given twice keeps its first read, as a table by pid would.
    if (!std::is_sorted(m_next.begin(), m_next.end(), byPid))
        std::stable_sort(m_next.begin(), m_next.end(), byPid);
    // The next call's binary search needs `m_prev` ascending by pid; `m_rows` keeps the order
    // given, repeated pids included.
    m_next.erase(std::unique(m_next.begin(), m_next.end(), [](const Prev &a, const Prev &b) { return a.pid == b.pid; }),
                 m_next.end());
    m_prev.swap(m_next);
    const std::size_t room = m_room.note(m_prev.size());
    PeakCapacity::fit(m_prev, room);
    PeakCapacity::fitSpare(m_next, room);
    PeakCapacity::fit(m_rows, room);
    m_prevTime = now;
    m_hasPrev = true;
    return m_rows;
}

} // namespace corvint::tools
