#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>

#include <limits>
#include <vector>

namespace corvint {

// Drawing of a chart's line and the area under it straight into an image, for lines that are functions of x (x never
// decreases along them). The raster engine's general stroker costs several hundred microseconds for one chart line
// of a pixel or two; measuring each pixel's distance from the line costs a tenth of that, and the charts redraw every
// line on every tick. Coordinates are the image's device pixels, y down; the image is premultiplied ARGB32.
namespace ChartStroke {

// The image columns a drawing may change, both included; the others are left as they are. A picture redrawn
// column range by column range equals one drawn whole, provided each range's line holds every piece of line that
// comes within reach of the range.
struct Columns {
    int from = 0;
    int to = std::numeric_limits<int>::max();
};

// Strokes the polyline `width` wide with round joins and caps, antialiased over one pixel. `dashes` holds on and off
// lengths in device pixels from the line's start (empty: a solid line); each dash has round caps of its own.
void stroke(QImage &image, const QPolygonF &line, double width, const QColor &color,
            const std::vector<double> &dashes = {}, Columns columns = {});

// Fills between the polyline and the image's bottom edge, from its first x to its last, with `color` whose opacity
// runs from `topAlpha` at the image's top edge to 0 at its bottom.
void fillUnder(QImage &image, const QPolygonF &line, const QColor &color, double topAlpha, Columns columns = {});

} // namespace ChartStroke

} // namespace corvint
