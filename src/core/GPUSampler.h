#pragma once

#include "core/GPUStats.h"
#include "platform/Date.h"
#include "platform/DrmAccelerators.h"
#include "proc/FsRoot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvint {

// Each process's share of one GPU's time between the last two runs, 0 to 1, by pid.
using GPUShares = std::unordered_map<std::int32_t, double>;

// The graphics devices with their figures and user clients; nothing when the lookup itself failed.
using AcceleratorLookup = std::function<std::optional<std::vector<Accelerator>>(Date now)>;

// The GPU figures of the machine and each process's share of GPU time. Used on one thread only; never reset.
class GPUSampler {
public:
    // Reads the DRM devices below the root.
    explicit GPUSampler(const FsRoot &root = FsRoot());
    GPUSampler(AcceleratorLookup lookup, FsRoot root);

    // One run at the tick's time (seconds; the elapsed time is the difference to the previous run, at least
    // 0.25 s). A failed lookup changes nothing.
    void sample(Date now);

    // The figures of the latest run; the name is "GPU" before the first.
    const GPUStats &stats() const { return m_stats; }
    // Shares between the last two runs. A process without an entry had no measured GPU time then.
    const GPUShares &perProcess() const { return m_perProcess; }

    static constexpr double kMinimumElapsed = 0.25;

private:
    AcceleratorLookup m_lookup;
    FsRoot m_root;
    QString m_chipName;
    std::unordered_map<std::int32_t, std::uint64_t> m_lastTimes;
    std::optional<Date> m_lastTime;
    GPUShares m_perProcess;
    GPUStats m_stats;
};

} // namespace corvint
