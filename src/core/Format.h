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
// A count and its noun, singular for one: "1 app", "0 apps", "12 apps".
QString count(std::int64_t n, const QString &one, const QString &many);

} // namespace corvint::Format
