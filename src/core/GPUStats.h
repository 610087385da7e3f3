#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace corvint {

struct GPUStats {
    QString name = QStringLiteral("GPU");
    double utilization = 0;
    double renderer = 0;
    // None where the device doesn't report a tiler share, which no Linux driver does.
    std::optional<double> tiler;
    std::uint64_t memoryInUse = 0;
    std::int64_t coreCount = 0;

    bool operator==(const GPUStats &) const = default;
};

} // namespace corvint
