#pragma once

#include <QString>
#include <cstdint>

namespace corvint {

struct GPUStats {
    QString name = QStringLiteral("GPU");
    double utilization = 0;
    double renderer = 0;
    double tiler = 0;
    std::uint64_t memoryInUse = 0;
    std::int64_t coreCount = 0;

    bool operator==(const GPUStats &) const = default;
};

} // namespace corvint
