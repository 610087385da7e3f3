#include "ui/kit/ChartStroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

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
    if (dashes.size() < 2 || !(pattern > 0)) {
        for (qsizetype i = 1; i < line.size(); ++i)
            out.push_back({line[i - 1], line[i]});
        return out;
    }
    std::size_t index = 0;
    double left = std::max(dashes[0], 0.0); // length left in the current dash or gap
    for (qsizetype i = 1; i < line.size(); ++i) {
        QPointF from = line[i - 1];
        const QPointF to = line[i];
        double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        while (length > 0) {
            const double take = std::min(left, length);
            const QPointF mid = from + (to - from) * (take / length);
            if (index % 2 == 0 && take > 0)
                out.push_back({from, mid});
            from = mid;
            length -= take;
            left -= take;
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
    explicit Measure(const Segment &s)
        : ax(s.a.x()),
          ay(s.a.y()),
          dx(s.b.x() - s.a.x()),
          dy(s.b.y() - s.a.y()),
          inverse(dx * dx + dy * dy > 0 ? 1 / (dx * dx + dy * dy) : 0)
    {}
    double operator()(double px, double py) const
    {
        const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) * inverse, 0.0, 1.0);
        const double ex = px - (ax + t * dx);
        const double ey = py - (ay + t * dy);
        return ex * ex + ey * ey;
    }
    double ax;
    double ay;
    double dx;
    double dy;
    double inverse;
};

// Where a horizontal line crosses the set of points nearer than `reach` to a segment (a convex capsule: two discs and
// the band between them).
struct Capsule {
    Capsule(const Segment &s, double reach)
        : ax(s.a.x()), ay(s.a.y()), bx(s.b.x()), by(s.b.y()), dx(bx - ax), dy(by - ay), reach(reach)
    {
        length = std::hypot(dx, dy);
    }

    // The x interval of the crossing at height y; empty when left > right.
    std::pair<double, double> across(double y) const
    {
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        auto add = [&](double lo, double hi) {
            if (lo <= hi) {
                left = std::min(left, lo);
                right = std::max(right, hi);
            }
        };
        auto disc = [&](double cx, double cy) {
            const double ry = y - cy;
            const double h2 = reach * reach - ry * ry;
            if (h2 > 0) {
                const double half = std::sqrt(h2);
                add(cx - half, cx + half);
            }
        };
        disc(ax, ay);
        disc(bx, by);
        if (length > 0) {
            const double ry = y - ay;
            double lo = -std::numeric_limits<double>::infinity();
            double hi = -lo;
            // Within reach of the segment's line: |(x - ax) dy - ry dx| < reach length.
            if (dy != 0) {
                const double p = (ry * dx - reach * length) / dy;
                const double q = (ry * dx + reach * length) / dy;
                lo = std::max(lo, std::min(p, q));
                hi = std::min(hi, std::max(p, q));
            } else if (std::abs(ry) >= reach) {
                return {left, right};
            }
            // Between the perpendiculars at its ends: 0 <= (x - ax) dx + ry dy <= length^2.
            if (dx != 0) {
                const double p = -ry * dy / dx;
                const double q = (length * length - ry * dy) / dx;
                lo = std::max(lo, std::min(p, q));
                hi = std::min(hi, std::max(p, q));
            } else if (ry * dy < 0 || ry * dy > length * length) {
                return {left, right};
            }
            add(ax + lo, ax + hi);
        }
        return {left, right};
    }

    double ax;
    double ay;
    double bx;
    double by;
    double dx;
    double dy;
    double reach;
    double length = 0;
};

// Source-over of a premultiplied colour scaled by coverage.
inline void blend(QRgb &pixel, const QRgb source, double coverage)
{
    const auto scale = static_cast<std::uint32_t>(coverage * 256 + 0.5);
    const std::uint32_t a = (qAlpha(source) * scale + 128) >> 8;
    const std::uint32_t r = (qRed(source) * scale + 128) >> 8;
    const std::uint32_t g = (qGreen(source) * scale + 128) >> 8;
    const std::uint32_t b = (qBlue(source) * scale + 128) >> 8;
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

void stroke(QImage &image, const QPolygonF &line, double width, const QColor &color, const std::vector<double> &dashes,
            Columns columns)
{
    if (image.isNull() || line.size() < 2 || !(width > 0) || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int h = image.height();
    const int first = std::max(columns.from, 0);
    const int last = std::min(columns.to, image.width() - 1);
    if (first > last)
        return;
    // Coverage is kept for the columns drawn in only, from `first`.
    const int w = last - first + 1;
    const double r = width / 2;
    const double reach = r + 0.5;
    // Pixel centres exactly on a reach boundary have no coverage, so bounds may drop them; the slack keeps rounding
    // in the bounds from dropping a pixel that has some.
    constexpr double kSlack = 1e-6;
    struct Box {
        int x0, x1, y0, y1;
        bool empty() const { return x0 > x1 || y0 > y1; }
    };
    const auto box = [&](const Segment &s) {
        const double top0 = std::min(s.a.y(), s.b.y()) - reach;
        const double bottom0 = std::max(s.a.y(), s.b.y()) + reach;
        return Box{std::max(static_cast<int>(std::ceil(std::min(s.a.x(), s.b.x()) - reach - 0.5 - kSlack)), first),
                   std::min(static_cast<int>(std::floor(std::max(s.a.x(), s.b.x()) + reach - 0.5 + kSlack)), last),
                   std::max(static_cast<int>(std::ceil(top0 - 0.5 - kSlack)), 0),
                   std::min(static_cast<int>(std::floor(bottom0 - 0.5 + kSlack)), h - 1)};
    };
    const std::vector<Segment> segments = dashed(line, dashes);
    // Only the rows the line reaches: a chart's line mostly keeps to a band of it.
    int top = h;
    int bottom = -1;
    for (const Segment &s : segments) {
        if (const Box b = box(s); !b.empty()) {
            top = std::min(top, b.y0);
            bottom = std::max(bottom, b.y1);
        }
    }
    if (top > bottom)
        return;
    const auto rows = static_cast<std::size_t>(bottom - top + 1);
    // Coverage of each pixel by the nearest piece of line, so that joins and overlapping dashes don't darken.
    std::vector<float> coverage(static_cast<std::size_t>(w) * rows, 0.0F);
    // The span of each row that was touched, so the blend reads only those pixels.
    std::vector<std::pair<int, int>> spans(rows, {last + 1, first - 1});
    for (const Segment &s : segments) {
        const Box b = box(s);
        if (b.empty())
            continue;
        const auto [x0, x1, y0, y1] = b;
        const Measure distanceSquared(s);
        const Capsule capsule(s, reach);
        for (int y = y0; y <= y1; ++y) {
            // Only the pixels whose centres lie inside the segment's capsule: a chart line is mostly steep runs of
            // short segments, whose boxes are mostly far from them.
            const auto [left, right] = capsule.across(y + 0.5);
            const int from = std::max(x0, static_cast<int>(std::ceil(left - 0.5 - kSlack)));
            const int to = std::min(x1, static_cast<int>(std::floor(right - 0.5 + kSlack)));
            if (from > to)
                continue;
            float *row = coverage.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(w);
            auto &span = spans[static_cast<std::size_t>(y - top)];
            span = {std::min(span.first, from), std::max(span.second, to)};
            const double py = y + 0.5;
            // Branch-free, so the compiler can work on several pixels at once: outside the reach the coverage is 0
            // and the maximum leaves the pixel as it was.
            for (int x = from; x <= to; ++x) {
                const double c = reach - std::sqrt(distanceSquared(x + 0.5, py));
                const auto v = static_cast<float>(std::clamp(c, 0.0, 1.0));
                float &cell = row[x - first];
                cell = std::max(cell, v);
            }
        }
    }
    const QRgb source = qPremultiply(color.rgba());
    for (int y = top; y <= bottom; ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *row = coverage.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(w);
        const auto [from, to] = spans[static_cast<std::size_t>(y - top)];
        for (int x = from; x <= to; ++x)
            if (row[x - first] > 0)
                blend(pixels[x], source, row[x - first]);
    }
}

void fillUnder(QImage &image, const QPolygonF &line, const QColor &color, double topAlpha, Columns columns)
{
    if (image.isNull() || line.size() < 2 || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int w = image.width();
    const int h = image.height();
    const double left = line.front().x();
    const double right = line.back().x();
    const int x0 = std::max({static_cast<int>(std::floor(left)), columns.from, 0});
    const int x1 = std::min({static_cast<int>(std::ceil(right)) - 1, columns.to, w - 1});
    QColor opaque = color;
    opaque.setAlpha(255);
    const QRgb base = qPremultiply(opaque.rgba());
    // Each row's colour where the area covers a whole pixel.
    std::vector<QRgb> whole(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        QRgb pixel = 0;
        blend(pixel, base, topAlpha * (1 - (y + 0.5) / h));
        whole[static_cast<std::size_t>(y)] = pixel;
    }
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    qsizetype segment = 1;
    for (int x = x0; x <= x1; ++x) {
        const double centre = x + 0.5;
        while (segment + 1 < line.size() && line[segment].x() < centre)
            ++segment;
        const QPointF &a = line[segment - 1];
        const QPointF &b = line[segment];
        const double span = b.x() - a.x();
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
            const double down = std::clamp(y + 1.0 - edge, 0.0, 1.0);
            // The opacity falls linearly from the top edge to the bottom one.
            const double alpha = topAlpha * (1 - (y + 0.5) / h) * down * across;
            if (alpha > 0)
                blend(pixel, base, alpha);
        }
    }
}

} // namespace corvint::ChartStroke
