#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

// Machine-wide figures shown above the declarative process list.
struct Vitals {
    double cpu = 0;
    std::vector<double> cpuHistory;
    std::int64_t cores = 0;
    std::int64_t processCount = 0;
    std::uint64_t memoryUsed = 0;
    std::uint64_t memoryTotal = 0;
    std::vector<double> memoryHistory;
    std::int64_t pressureLevel = 0;
    double diskRead = 0;
    double diskWrite = 0;
    std::vector<double> diskHistory;
    double netIn = 0;
    double netOut = 0;
    std::vector<double> netHistory;
    // Advances when the processor history changes, so charts know a new value arrived.
    std::int64_t stamp = 0;
    // Seconds between samples at the current speed; none while paused.
    std::optional<double> interval = 1.0;

    bool operator==(const Vitals &) const = default;
};

} // namespace corvint
