#pragma once

#include <QStringView>
#include <cstdint>
#include <unordered_map>

namespace corvint {

// Bytes received and sent by one process, as the nettop tool counts them.
struct NetBytes {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;

    bool operator==(const NetBytes &) const = default;
};

// Bytes per second received and sent by one process.
struct NetRate {
    double inRate = 0;
    double outRate = 0;

    bool operator==(const NetRate &) const = default;
};

using NetCounters = std::unordered_map<std::int32_t, NetBytes>;
using NetRates = std::unordered_map<std::int32_t, NetRate>;

// Reads the comma-separated "<name>.<pid>,<bytes in>,<bytes out>," lines of one nettop run. Lines it can't read are
// skipped; several lines of one pid add up.
namespace NetTopParser {

NetCounters parse(QStringView text);

} // namespace NetTopParser

} // namespace corvint
