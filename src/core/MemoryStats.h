/*
 * Carries one reading of memory and swap counters, with the used and available amounts computed on
 * demand from them, so they can't go stale.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace corvint {

struct MemoryStats {
    std::uint64_t total = 0;
    std::uint64_t app = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressed = 0;
    std::uint64_t cached = 0;
    std::uint64_t free = 0;
    std::uint64_t swapUsed = 0;
    std::uint64_t swapTotal = 0;
    double pressure = 0;
    std::int64_t pressureLevel = 1;

    // Cached memory is left out, so it counts as available.
    std::uint64_t used() const { return app + wired + compressed; }
    double usedFraction() const;
    std::uint64_t available() const;

    bool operator==(const MemoryStats &) const = default;
};

inline double MemoryStats::usedFraction() const
{
    if (total == 0)
        return 0;
    return std::min(1.0, static_cast<double>(used()) / static_cast<double>(total));
}

inline std::uint64_t MemoryStats::available() const
{
    const std::uint64_t u = used();
    // Unsigned subtraction would wrap to a huge number if the parts added up to more than total.
    return u > total ? 0 : total - u;
}

} // namespace corvint
