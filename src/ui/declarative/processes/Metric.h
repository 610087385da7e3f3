#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvint {

// The figures the declarative process list ranks and shows rows by.
enum class Metric { cpu, memory, energy, disk, network, gpu };

inline constexpr std::array allMetrics{Metric::cpu,  Metric::memory,  Metric::energy,
                                       Metric::disk, Metric::network, Metric::gpu};

QString rawValue(Metric metric);

// How the declarative process list presents a metric: its column title, the width of its column (header slots and
// row cells alike) and the help text of its column title.
struct MetricPresentation {
    QString title;
    int width = 0;
    QString explanation;
};
const MetricPresentation &presentation(Metric metric);

// Exact and case-sensitive: "CPU" is no metric.
std::optional<Metric> metricFromRawValue(const QString &text);

} // namespace corvint
