/*
 * Hands the settings to the view first and calls update() last, because that call lays out and
 * redraws with them.
 */
#include "ui/kit/LiveChart.h"

#include "ui/kit/LiveChartView.h"

namespace corvint {

void LiveChart::apply(LiveChartView &view) const
{
    if (bottomCorners > 0)
        view.setBottomCorners(bottomCorners);
    view.setLineWidth(lineWidth);
    view.setShowsDot(showsDot);
    view.setSecond(second);
    view.setSecondColor(secondColor);
    view.update(values, stamp, color, top, floor, interval, capacity);
}

} // namespace corvint
