#pragma once

#include "model/UpdateSpeed.h"
#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

struct Histories;

// What the live charts of the Performance page and the tray panel share: one stamp and one scrolling interval for
// every chart, the sums their series are made of and the scale maximum of a share.
namespace LiveSeries {

// Seconds from 1970 to 2001-01-01 00:00:00 UTC, the stamp's reference date.
inline constexpr double referenceDate = 978307200.0;

// The CPU history's length plus the whole seconds (truncated toward zero) from the reference date to `time`, so a
// chart animates once per new sample while the history fills and once per whole second after. A time that is not
// a number counts as the reference date; one beyond the 64-bit range is held at its ends.
std::int64_t stamp(const Histories &history, Date time);
std::int64_t stamp(std::int64_t cpuCount, Date time);

// Seconds a chart scrolls one sample over: the sampling interval (samplingInterval), and 1 while paused.
double interval(std::optional<double> sampling);
double interval(UpdateSpeed speed);

// Paired from the first (oldest) values, as long as the shorter series.
std::vector<double> elementwiseSum(const std::vector<double> &a, const std::vector<double> &b);

// Aligned at the newest value: as long as the longest series, and a shorter series adds only to the newest
// positions. No series, or only empty ones: empty.
std::vector<double> newestAlignedSum(const std::vector<const std::vector<double> *> &series);

// The largest finite value; 0 for an empty series or one without any.
double peak(const std::vector<double> &values);

// The scale maximum of a share chart: min(niceTop(max(1.12 x peak, 0.25)), 1), so 0.25 (25 %) to 1 (100 %).
double cappedTop(const std::vector<double> &values);
// The scale maximum of a rate chart over these series: niceTop(max(1.12 x their peak, floor)), without a cap.
double rateTop(const std::vector<const std::vector<double> *> &series, double floor);

} // namespace LiveSeries

} // namespace corvint
