/*
 * Maps each metric to a fixed text key and to its title, column width and explanation. The key and
 * the title are separate, so rewording a title does not affect a lookup by key.
 */
#include "ui/declarative/processes/Metric.h"

namespace corvint {

QString rawValue(Metric metric)
{
    switch (metric) {
    case Metric::cpu:
        return QStringLiteral("cpu");
    case Metric::memory:
        return QStringLiteral("memory");
    case Metric::energy:
        return QStringLiteral("energy");
    case Metric::disk:
        return QStringLiteral("disk");
    case Metric::network:
        return QStringLiteral("network");
    case Metric::gpu:
        return QStringLiteral("gpu");
    }
    // Reached for a value outside the listed enumerators, which gives a null string.
    return {};
}

const MetricPresentation &presentation(Metric metric)
{
    // Indexed by the enumerator's number, so the rows must stand in the order of the enum. An
    // extra row does not compile, but a missing one does and leaves an empty title at the end.
    static const std::array<MetricPresentation, allMetrics.size()> table{{
        {QStringLiteral("CPU"), 70,
         QStringLiteral("Share of your computer's whole processor. 100% means every core is busy.")},
        {QStringLiteral("Memory"), 84,
         QStringLiteral("Memory the app is using now: its private memory in RAM and swap.")},
        {QStringLiteral("Energy"), 78,
         QStringLiteral("How much power it draws now, estimated from its processor use and wake-ups.")},
        {QStringLiteral("Disk"), 80, QStringLiteral("Reading and writing to disk, per second.")},
        {QStringLiteral("Network"), 84, QStringLiteral("Data sent and received, per second.")},
        {QStringLiteral("GPU"), 62, QStringLiteral("Share of the graphics processor.")},
    }};
    return table[static_cast<std::size_t>(metric)];
}

std::optional<Metric> metricFromRawValue(const QString &text)
{
    // Searching through rawValue() keeps the two directions in agreement. The match is exact:
    // "cpu" finds its metric, "CPU" finds none.
    for (Metric metric : allMetrics) {
        if (rawValue(metric) == text)
            return metric;
    }
    return std::nullopt;
}

} // namespace corvint
