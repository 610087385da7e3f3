/*
 * Maps metrics to fixed text keys and back, the way back searching through the forward mapping so
 * that the two can't disagree.
 */
#include "ui/Metric.h"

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
    return {};
}

// The match is exact and case-sensitive: "cpu" is found, "CPU" gives nullopt.
std::optional<Metric> metricFromRawValue(const QString &text)
{
    for (Metric metric : allMetrics) {
        if (rawValue(metric) == text)
            return metric;
    }
    return std::nullopt;
}

} // namespace corvint
