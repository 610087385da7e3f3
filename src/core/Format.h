#pragma once

#include <QString>
#include <cstdint>

// The one text form of each measurement that every view shows. Always in the C conventions (full stop as the
// decimal separator, no grouping), whatever the user's locale.
namespace corvint::Format {

QString percent(double fraction);
QString bytes(std::uint64_t count);
QString throughput(double bytesPerSecond);
QString bitrate(double bytesPerSecond);
QString age(double seconds);
QString duration(double seconds);
QString cpuTime(double seconds);
QString energy(double joules);
QString powerUsage(double energyImpact);
double powerLevel(double energyImpact);

} // namespace corvint::Format
