/*
 * Folds the devices' figures into one GPUStats and turns counters of GPU time into shares of the
 * time between two runs. The shares need an earlier successful run to compare with, so the first
 * one gives figures only.
 */
#include "core/GPUSampler.h"

#include "core/SystemSampler.h"

#include <algorithm>

namespace corvint {

// The shared pointer keeps one DrmAccelerators for all runs, in a lambda that std::function can
// copy.
GPUSampler::GPUSampler(const FsRoot &root)
    : GPUSampler([devices = std::make_shared<DrmAccelerators>(root)](Date now) { return devices->lookup(now); }, root)
{}

GPUSampler::GPUSampler(AcceleratorLookup lookup, FsRoot root) : m_lookup(std::move(lookup)), m_root(std::move(root))
{}

void GPUSampler::sample(Date now)
{
    const auto accelerators = m_lookup(now);
    if (!accelerators)
        return;

    GPUStats stats;
    std::unordered_map<std::int32_t, std::uint64_t> times;
    for (const auto &a : *accelerators) {
        // Percentages become fractions and the busiest device counts, while memory adds up: 30 and
        // 70 percent give 0.7.
        if (const auto &p = a.performanceStatistics) {
            stats.utilization = std::max(stats.utilization, p->deviceUtilization / 100.0);
            stats.renderer = std::max(stats.renderer, p->rendererUtilization / 100.0);
            if (p->tilerUtilization)
                stats.tiler = std::max(stats.tiler.value_or(0), *p->tilerUtilization / 100.0);
            stats.memoryInUse += p->inUseSystemMemory;
        }
        if (a.coreCount)
            stats.coreCount = *a.coreCount;
        if (!a.model.isEmpty())
            stats.name = a.model;
        // Several clients of one process, also on several devices, add up.
        for (const auto &client : a.userClients)
            times[client.pid] += client.accumulatedGPUTime;
    }
    if (stats.name.isEmpty() || stats.name == QLatin1StringView("GPU")) {
        if (m_chipName.isEmpty())
            m_chipName = SystemSampler::chipName(m_root);
        stats.name = m_chipName + QStringLiteral(" GPU");
    }

    if (m_lastTime) {
        const double elapsed = std::max(kMinimumElapsed, now - *m_lastTime);
        GPUShares shares;
        for (const auto &[pid, ns] : times) {
            const auto before = m_lastTimes.find(pid);
            // Skipping a sum that hasn't grown also keeps the unsigned subtraction below from
            // wrapping.
            if (before == m_lastTimes.end() || ns <= before->second)
                continue;
            // 500,000,000 ns over 2 s give 0.25. Time summed over several clients can exceed the
            // elapsed time, hence the cap.
            shares[pid] = std::min(1.0, static_cast<double>(ns - before->second) / (elapsed * 1e9));
        }
        m_perProcess = std::move(shares);
    }
    m_lastTimes = std::move(times);
    m_lastTime = now;
    m_stats = std::move(stats);
}

} // namespace corvint
