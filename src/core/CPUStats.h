#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace corvint {

struct CPUStats {
    double total = 0;
    double user = 0;
    double system = 0;
    std::vector<double> perCore;
    enum class CoreKind { performance, efficiency };
    // One per entry of perCore, in the same order; empty when the kernel doesn't tell the kinds apart.
    std::vector<CoreKind> coreKinds;
    std::int64_t performanceCores = 0;
    std::int64_t efficiencyCores = 0;
    QString model;
    std::array<double, 3> loadAverage{0, 0, 0};

    // Only the figures the views compare tick to tick take part.
    bool operator==(const CPUStats &other) const;
};

inline bool CPUStats::operator==(const CPUStats &other) const
{
    return total == other.total && perCore == other.perCore && model == other.model;
}

} // namespace corvint
