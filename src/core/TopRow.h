#pragma once

#include <cstdint>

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

} // namespace corvint
