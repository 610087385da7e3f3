#include "samplers/TopSampler.h"

namespace corvint::tools {

TopSampler::TopSampler(long clockTicksPerSecond) : m_ticksPerSecond(clockTicksPerSecond > 0 ? clockTicksPerSecond : 100)
{}

double TopSampler::power(double cpuPercent, double wakeupsPerSecond)
{
    return cpuPercent + wakeupCost * wakeupsPerSecond;
}

std::vector<TopLine> TopSampler::update(const std::vector<ProcCounters> &procs, double now)
{
    const double elapsed = m_hasPrev ? now - m_prevTime : 0;
    std::unordered_map<std::int32_t, Prev> next;
    next.reserve(procs.size());
    std::vector<TopLine> rows;
    rows.reserve(procs.size());
    for (const ProcCounters &c : procs) {
        TopLine row{c.pid, 0, c.memory, 0, c.threads};
        const auto prev = m_prev.find(c.pid);
        if (elapsed > 0 && prev != m_prev.end() && prev->second.startTicks == c.startTicks) {
            // A thread that ended takes its runs along, so the sum may go down.
            const std::uint64_t ticks = c.cpuTicks > prev->second.cpuTicks ? c.cpuTicks - prev->second.cpuTicks : 0;
            const std::uint64_t runs = c.runs > prev->second.runs ? c.runs - prev->second.runs : 0;
            row.cpuPercent = static_cast<double>(ticks) / static_cast<double>(m_ticksPerSecond) / elapsed * 100.0;
            row.power = power(row.cpuPercent, static_cast<double>(runs) / elapsed);
        }
        next.emplace(c.pid, Prev{c.startTicks, c.cpuTicks, c.runs});
        rows.push_back(row);
    }
    m_prev = std::move(next);
    m_prevTime = now;
    m_hasPrev = true;
    return rows;
}

} // namespace corvint::tools
