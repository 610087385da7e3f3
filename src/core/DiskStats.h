/*
 * Holds one disk's figures as a plain value with a default for every field, so two readings
 * compare field by field.
 */
#pragma once

#include "platform/PlatformWords.h"

#include <QString>
#include <cstdint>

namespace corvint {

struct DiskStats {
    QString name = PlatformWords::defaultVolumeName();
    double readRate = 0;
    double writeRate = 0;
    double activeTime = 0;
    double responseTime = 0;
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
    bool isSSD = true;

    bool operator==(const DiskStats &) const = default;
};

} // namespace corvint
