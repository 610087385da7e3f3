/*
 * Works out the numbers behind the live charts: when to animate, how long to scroll, what to plot
 * and how high the scale goes. The functions keep no state, and the overloads lead to one
 * implementation each. Both scale maximums take the finite peak, add 12 % headroom, apply a lower
 * bound and let niceTop pick the final value.
 */
#include "ui/shared/LiveSeries.h"

#include "model/Histories.h"
#include "ui/kit/LiveChartView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvint::LiveSeries {

std::int64_t stamp(const Histories &history, Date time)
{
    return stamp(static_cast<std::int64_t>(history.cpu.values.size()), time);
}

std::int64_t stamp(std::int64_t cpuCount, Date time)
{
    // With 100 CPU values and a time 5.9 s past the reference date, this gives 5 and the stamp is
    // 105.
    const double seconds = std::trunc(time - referenceDate);
    // Converting a double outside the range is undefined; 2^63 itself is just outside.
    constexpr double limit = 9223372036854775807.0;
    std::int64_t whole = 0;
    // Has to come first: every comparison with NaN is false, so it would otherwise reach the cast.
    if (std::isnan(seconds))
        whole = 0;
    else if (seconds >= limit)
        whole = std::numeric_limits<std::int64_t>::max();
    else if (seconds <= -limit)
        whole = std::numeric_limits<std::int64_t>::min();
    else
        whole = static_cast<std::int64_t>(seconds);
    std::int64_t sum = 0;
    // A sum overflows only when both parts have the same sign, so the sign of the seconds tells
    // which end was passed.
    if (__builtin_add_overflow(whole, cpuCount, &sum))
        return whole > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

double interval(std::optional<double> sampling)
{
    // Paused, only the demo source still ticks, at its own second.
    return sampling.value_or(1.0);
}

double interval(UpdateSpeed speed)
{
    return interval(samplingInterval(speed));
}

std::vector<double> elementwiseSum(const std::vector<double> &a, const std::vector<double> &b)
{
    // {1, 2, 3} and {10, 20} give {11, 22}.
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<double> sum(n);
    for (std::size_t i = 0; i < n; ++i)
        sum[i] = a[i] + b[i];
    return sum;
}

std::vector<double> newestAlignedSum(const std::vector<const std::vector<double> *> &series)
{
    std::size_t n = 0;
    for (const auto *s : series) {
        if (s)
            n = std::max(n, s->size());
    }
    std::vector<double> sum(n, 0.0);
    for (const auto *s : series) {
        if (!s)
            continue;
        // Lengths 5 and 3 give offset 2, so the shorter series adds to positions 2 to 4.
        const std::size_t offset = n - s->size();
        for (std::size_t i = 0; i < s->size(); ++i)
            sum[offset + i] += (*s)[i];
    }
    return sum;
}

double peak(const std::vector<double> &values)
{
    double best = 0;
    bool any = false;
    for (const double v : values) {
        if (!std::isfinite(v))
            continue;
        // The first finite value is taken even below zero, so {-3, -1} gives -1 and not 0.
        if (!any || v > best)
            best = v;
        any = true;
    }
    return any ? best : 0;
}

double cappedTop(const std::vector<double> &values)
{
    // A peak of 0.5 asks niceTop for 0.56; a peak of 0.1 gives 0.112, which is raised to 0.25.
    return std::min(LiveChartView::niceTop(std::max(peak(values) * 1.12, 0.25)), 1.0);
}

double rateTop(const std::vector<const std::vector<double> *> &series, double floor)
{
    double most = 0;
    for (const auto *s : series) {
        if (s)
            most = std::max(most, peak(*s));
    }
    return LiveChartView::niceTop(std::max(most * 1.12, floor));
}

} // namespace corvint::LiveSeries
