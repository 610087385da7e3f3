#pragma once

// The per-tick figures the page runs print: milliseconds since a moment and a percentile of a series.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace corvint::bench {

inline double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace corvint::bench
