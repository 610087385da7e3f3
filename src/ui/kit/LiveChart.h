#pragma once

#include "ui/kit/DynamicColor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

class LiveChartView;

// The settings and data of one live chart as its parent describes it on every render; apply() passes them on to
// the chart's view.
struct LiveChart {
    // Oldest first; only the newest capacity + 1 are drawn.
    std::vector<double> values;
    // Changes whenever new data was appended: an update with a new stamp is animated.
    std::int64_t stamp = 0;
    // A colour that follows light and dark, or a fixed one.
    DynamicColor color;
    // A fixed scale maximum; none: automatic.
    std::optional<double> top;
    // The least automatic scale maximum, before rounding.
    double floor = 0;
    // Seconds between samples: how long the scrolling takes.
    double interval = 1;
    // Samples across the width.
    int capacity = 60;
    double lineWidth = 1.6;
    bool showsDot = true;
    // Drawn dashed; none or empty: no second line.
    std::optional<std::vector<double>> second;
    DynamicColor secondColor = DynamicColor::secondaryLabel();
    // Radius of the rounded bottom corners; 0 or less leaves the corners alone.
    double bottomCorners = 0;

    void apply(LiveChartView &view) const;
};

} // namespace corvint
