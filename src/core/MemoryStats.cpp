/*
 * Derives the used share and the remaining bytes from the counters, both kept in range when used()
 * exceeds total.
 */
#include "core/MemoryStats.h"

#include <algorithm>

namespace corvint {

double MemoryStats::usedFraction() const
{
    if (total == 0)
        return 0;
    return std::min(1.0, static_cast<double>(used()) / static_cast<double>(total));
}

std::uint64_t MemoryStats::available() const
{
    const std::uint64_t u = used();
    return u > total ? 0 : total - u;
}

} // namespace corvint
