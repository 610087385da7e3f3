#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>

#include <vector>

namespace corvint {

// Drawing of a chart's line and the area under it straight into an image, for lines that are functions of x (x never
// decreases along them). The raster engine's general stroker costs several hundred microseconds for one chart line
// of a pixel or two; measuring each pixel's distance from the line costs a tenth of that, and the charts redraw every
// line on every tick. Coordinates are the image's device pixels, y down; the image is premultiplied ARGB32.
namespace ChartStroke {

// Strokes the polyline `width` wide with round joins and caps, antialiased over one pixel. `dashes` holds on and off
// lengths in device pixels from the line's start (empty: a solid line); each dash has round caps of its own.
void stroke(QImage &image, const QPolygonF &line, double width, const QColor &color,
            const std::vector<double> &dashes = {});

// Fills between the polyline and the image's bottom edge, from its first x to its last, with `color` whose opacity
// runs from `topAlpha` at the image's top edge to 0 at its bottom.
void fillUnder(QImage &image, const QPolygonF &line, const QColor &color, double topAlpha);

} // namespace ChartStroke

} // namespace corvint
