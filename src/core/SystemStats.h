/*
 * Groups one tick's CPU, memory, disk, network and GPU figures with the process and thread counts.
 * The two rate methods add up networks afresh on each call, so no stored total can fall out of
 * step with the list.
 */
#pragma once

#include "core/CPUStats.h"
#include "core/DiskStats.h"
#include "core/GPUStats.h"
#include "core/MemoryStats.h"
#include "platform/NetworkInterfaceStats.h"

#include <cstdint>
#include <vector>

namespace corvint {

// The machine-wide part of one tick.
struct SystemStats {
    CPUStats cpu;
    MemoryStats memory;
    DiskStats disk;
    std::vector<NetworkInterfaceStats> networks;
    GPUStats gpu;
    std::int64_t processCount = 0;
    std::int64_t threadCount = 0;
    double uptime = 0;

    // Every interface counts, up or not.
    double networkSendRate() const;
    double networkReceiveRate() const;

    // Compares member by member, and networks in order: the same interfaces listed in another
    // order compare unequal.
    bool operator==(const SystemStats &) const = default;
};

inline double SystemStats::networkSendRate() const
{
    double sum = 0;
    for (const auto &n : networks)
        sum += n.sendRate;
    return sum;
}

inline double SystemStats::networkReceiveRate() const
{
    double sum = 0;
    for (const auto &n : networks)
        sum += n.receiveRate;
    return sum;
}

} // namespace corvint
