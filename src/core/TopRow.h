#pragma once

#include <cstdint>
#include <unordered_map>

namespace corvint {

// One row of the long-running top child's table.
struct TopRow {
    std::int32_t pid;
    double cpuPercent;
    std::uint64_t memory;
    double power;
    std::int64_t threads;

    bool operator==(const TopRow &) const = default;
};

// One complete top table, keyed by pid.
using TopTable = std::unordered_map<std::int32_t, TopRow>;

} // namespace corvint
