/*
 * Rasterises a polyline, and the area beneath it, by working out coverage pixel by pixel. A stroke
 * is cut into segments by its dashes, each segment raises the coverage of nearby pixels in one
 * buffer for the whole stroke, and only then is the colour blended, once per touched pixel. The
 * fill goes column by column instead, taking the line's height at the column's centre and blending
 * downwards from there. Both end in the same blend, which works on premultiplied pixels, so an
 * image in another format is left undrawn.
 */
#include "ui/ChartStroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvint::ChartStroke {

namespace {

struct Segment {
    QPointF a;
    QPointF b;
};

// The "on" pieces of a dashed polyline, each as a run of segments.
std::vector<Segment> dashed(const QPolygonF &line, const std::vector<double> &dashes)
{
    std::vector<Segment> out;
    double pattern = 0;
    for (double d : dashes)
        pattern += std::max(d, 0.0);
    // A pattern needs an on and an off length and a positive total, otherwise the line is solid.
    // The positive total also lets the walk below finish, since a pattern of zeros would never use
    // up any length.
    if (dashes.size() < 2 || !(pattern > 0)) {
        for (qsizetype i = 1; i < line.size(); ++i)
            out.push_back({line[i - 1], line[i]});
        return out;
    }
    // The place in the pattern carries over from one segment to the next, so dashes run round
    // corners. With dashes 4 and 2 and segments 3 and 5 long, the first dash takes 3 from the
    // first segment and 1 from the second, then come a gap of 2 and a dash of 2.
    std::size_t index = 0;
    double left = std::max(dashes[0], 0.0); // length left in the current dash or gap
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF from = line[i - 1];
        const QPointF to = line[i];
        double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        while (length > 0) {
            const double take = std::min(left, length);
            // The length is what remains between from and to, so this is a share of the rest, not
            // of the whole segment.
            const QPointF mid = from + (to - from) * (take / length);
            if (index % 2 == 0 && take > 0)
                out.push_back({from, mid});
            from = mid;
            length -= take;
            left -= take;
            // An entry of zero is passed in one turn that takes nothing and draws nothing.
            if (left <= 0) {
                index = (index + 1) % dashes.size();
                left = std::max(dashes[index], 0.0);
            }
        }
    }
    return out;
}

// Squared distances from one segment, with what every pixel's measurement shares worked out once.
struct Measure {
    // When both ends coincide the inverse is 0, which pins t to 0, so the distance is measured
    // from that single point and the segment strokes as a round dot.
    explicit Measure(const Segment &s)
        : ax(s.a.x()),
          ay(s.a.y()),
          dx(s.b.x() - s.a.x()),
          dy(s.b.y() - s.a.y()),
          inverse(dx * dx + dy * dy > 0 ? 1 / (dx * dx + dy * dy) : 0)
    {}
    double operator()(double px, double py) const
    {
        // The nearest point's place along the segment, from 0 to 1. The clamp is what rounds caps
        // and joins: for a segment from (0, 0) to (10, 0) and the point (13, 4), t stops at 1 and
        // the squared distance is 9 + 16 = 25.
        const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) * inverse, 0.0, 1.0);
        const double ex = px - (ax + t * dx);
        const double ey = py - (ay + t * dy);
        return ex * ex + ey * ey;
    }
    double ax;
    double ay;
    double dx;
    double dy;
    // Members are initialised in the order they are declared, so this must stay after dx and dy.
    double inverse;
};

// Source-over of a premultiplied colour scaled by coverage.
inline void blend(QRgb &pixel, const QRgb source, double coverage)
{
    // Coverage must lie between 0 and 1, or alpha could pass 255 and keep would wrap round. An
    // opaque source at coverage 0.5 gives scale 128 and alpha 128, which leaves keep at 127.
    const auto scale = static_cast<std::uint32_t>(coverage * 256 + 0.5);
    const std::uint32_t a = (qAlpha(source) * scale + 128) >> 8;
    const std::uint32_t r = (qRed(source) * scale + 128) >> 8;
    const std::uint32_t g = (qGreen(source) * scale + 128) >> 8;
    const std::uint32_t b = (qBlue(source) * scale + 128) >> 8;
    // On an empty pixel the old colour adds nothing to any channel, so the divisions can be
    // skipped with the same result.
    if (pixel == 0) {
        pixel = qRgba(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b), static_cast<int>(a));
        return;
    }
    const std::uint32_t keep = 255 - a;
    pixel = qRgba(static_cast<int>(r + (qRed(pixel) * keep + 127) / 255),
                  static_cast<int>(g + (qGreen(pixel) * keep + 127) / 255),
                  static_cast<int>(b + (qBlue(pixel) * keep + 127) / 255),
                  static_cast<int>(a + (qAlpha(pixel) * keep + 127) / 255));
}

} // namespace

void stroke(QImage &image, const QPolygonF &line, double width, const QColor &color, const std::vector<double> &dashes)
{
    // The test is written as a negation so that a NaN width is turned away too.
    if (image.isNull() || line.size() < 2 || !(width > 0) || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int w = image.width();
    const int h = image.height();
    const double r = width / 2;
    // Coverage fades over one pixel centred on the stroke's edge, so pixel centres count up to
    // half a pixel beyond it.
    const double reach = r + 0.5;
    const double reach2 = reach * reach;
    // Coverage of each pixel by the nearest piece of line, so that joins and overlapping dashes don't darken.
    thread_local std::vector<float> coverage;
    // The buffer keeps its memory between calls on a thread, but must be zeroed or an earlier
    // stroke would show through.
    coverage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0F);
    // The span of each row that was touched, so the blend reads only those pixels.
    thread_local std::vector<std::pair<int, int>> spans;
    // An empty span starts inverted, so the first segment to touch the row sets both ends through
    // min and max.
    spans.assign(static_cast<std::size_t>(h), {w, -1});
    int top = h;
    int bottom = -1;
    for (const Segment &s : dashed(line, dashes)) {
        const int x0 = std::max(static_cast<int>(std::floor(std::min(s.a.x(), s.b.x()) - reach)), 0);
        const int x1 = std::min(static_cast<int>(std::ceil(std::max(s.a.x(), s.b.x()) + reach)), w - 1);
        const int y0 = std::max(static_cast<int>(std::floor(std::min(s.a.y(), s.b.y()) - reach)), 0);
        const int y1 = std::min(static_cast<int>(std::ceil(std::max(s.a.y(), s.b.y()) + reach)), h - 1);
        if (x0 > x1 || y0 > y1)
            continue;
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
        const Measure distanceSquared(s);
        const double dx = distanceSquared.dx;
        const double dy = distanceSquared.dy;
        const double length = std::hypot(dx, dy);
        // Across each row only the pixels near the segment: a steep segment's box is mostly far from it.
        const double halfAcross = std::abs(dy) > 1e-9 ? reach * length / std::abs(dy) + 1 : w;
        for (int y = y0; y <= y1; ++y) {
            float *row = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            int from = x0;
            int to = x1;
            if (std::abs(dy) > 1e-9) {
                // Where the segment's extended line crosses the centre of this row. For dx 3, dy 4
                // and reach 1.5 the stroke extends 1.5 * 5 / 4 = 1.875 to either side, and
                // halfAcross adds a pixel of margin.
                const double along = s.a.x() + (y + 0.5 - s.a.y()) * dx / dy;
                from = std::max(from, static_cast<int>(std::floor(along - halfAcross)));
                to = std::min(to, static_cast<int>(std::ceil(along + halfAcross)));
            }
            auto &span = spans[static_cast<std::size_t>(y)];
            span = {std::min(span.first, from), std::max(span.second, to)};
            for (int x = from; x <= to; ++x) {
                const double d2 = distanceSquared(x + 0.5, y + 0.5);
                if (d2 >= reach2)
                    continue;
                // For width 2 the reach is 1.5: a centre 1 away gets 0.5, and one within 0.5 is
                // fully covered.
                const double c = reach - std::sqrt(d2);
                if (c > row[x])
                    row[x] = static_cast<float>(std::min(c, 1.0));
            }
        }
    }
    const QRgb source = qPremultiply(color.rgba());
    // If no segment met the image, top is still h and bottom -1, so no row is visited.
    for (int y = top; y <= bottom; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *row = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const auto [from, to] = spans[static_cast<std::size_t>(y)];
        for (int x = std::max(from, 0); x <= to; ++x)
            if (row[x] > 0)
                blend(pixels[x], source, row[x]);
    }
}

void fillUnder(QImage &image, const QPolygonF &line, const QColor &color, double topAlpha)
{
    if (image.isNull() || line.size() < 2 || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int w = image.width();
    const int h = image.height();
    const double left = line.front().x();
    const double right = line.back().x();
    const int x0 = std::max(static_cast<int>(std::floor(left)), 0);
    // The last column the line reaches into: a right end at 10.0 gives column 9, one at 10.3 gives
    // column 10.
    const int x1 = std::min(static_cast<int>(std::ceil(right)) - 1, w - 1);
    // The colour's own alpha is dropped, so topAlpha alone sets the opacity.
    QColor opaque = color;
    opaque.setAlpha(255);
    const QRgb base = qPremultiply(opaque.rgba());
    // Each row's colour where the area covers a whole pixel.
    std::vector<QRgb> whole(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        QRgb pixel = 0;
        // Blending onto an empty pixel gives just what the loop below would compute there, so it
        // can be copied instead. With h 100 and topAlpha 0.4, row 0 gets 0.398 and row 99 gets
        // 0.002.
        blend(pixel, base, topAlpha * (1 - (y + 0.5) / h));
        whole[static_cast<std::size_t>(y)] = pixel;
    }
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Columns and points both run left to right, so the search resumes where the previous column
    // stopped and never goes back.
    qsizetype segment = 1;
    for (int x = x0; x <= x1; ++x) {
        const double centre = x + 0.5;
        while (segment + 1 < line.size() && line[segment].x() < centre)
            ++segment;
        const QPointF &a = line[segment - 1];
        const QPointF &b = line[segment];
        const double span = b.x() - a.x();
        // A vertical step has no span to divide by and takes its second point's height. The clamp
        // holds the end heights where a column's centre lies outside the line.
        const double t = span > 0 ? std::clamp((centre - a.x()) / span, 0.0, 1.0) : 1.0;
        const double edge = a.y() + (b.y() - a.y()) * t;
        // Partly covered columns at either end.
        const double across = std::clamp(std::min(x + 1.0, right) - std::max(double(x), left), 0.0, 1.0);
        const int from = std::max(static_cast<int>(std::floor(edge)), 0);
        for (int y = from; y < h; ++y) {
            QRgb &pixel = reinterpret_cast<QRgb *>(bits + y * stride)[x];
            if (across >= 1 && y >= edge) {
                if (pixel == 0)
                    pixel = whole[static_cast<std::size_t>(y)];
                else
                    blend(pixel, base, topAlpha * (1 - (y + 0.5) / h));
                continue;
            }
            // The share of the pixel below the edge: with the edge at 10.25, row 10 gets 0.75 and
            // row 11 is covered whole.
            const double down = std::clamp(y + 1.0 - edge, 0.0, 1.0);
            // The opacity falls linearly from the top edge to the bottom one.
            const double alpha = topAlpha * (1 - (y + 0.5) / h) * down * across;
            if (alpha > 0)
                blend(pixel, base, alpha);
        }
    }
}

} // namespace corvint::ChartStroke
