/*
 * Paints the application icon with QPainter and exports it as PNG files or as one SVG. draw does
 * the work for both: it wraps the painter in a Canvas, which maps the 1024-unit grid to the
 * painter's units, and paints the layers from back to front. render runs it on a transparent
 * bitmap, write saves such a bitmap per size, and writeSvg runs it on an SVG generator at the
 * grid's own size. Shadows are blurred by hand in a bitmap, since neither target offers a blur
 * here.
 */
#include "ui/devtools/IconRenderer.h"

#include "core/Product.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvint::IconRenderer {

namespace {

constexpr double grid = 1024;
// Heights of the chart's points as fractions of the plot's height, from left to right. draw spaces
// them by dividing by 8, one less than the count, so a change of the count must change that
// divisor too.
constexpr std::array<double, 9> levels{0.16, 0.34, 0.24, 0.62, 0.42, 0.96, 0.50, 0.58, 0.30};

const QColor slate(43, 48, 56);
const QColor tileTop(74, 80, 90);
const QColor tileBottom(31, 35, 41);
const QColor cardBottom(238, 242, 247);
const QColor accent(42, 120, 214);
const QColor rowIconGrey(181, 189, 200);
const QColor clipFill(199, 204, 211);
const QColor clipTop(244, 246, 248);
const QColor clipBottom(154, 162, 173);
const QColor slotGrey(58, 64, 72);

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor white(double alpha = 1)
{
    return withAlpha(Qt::white, alpha);
}

// A rectangle of the grid (x, y of its bottom-left corner, y up) as a rounded path in grid units.
QPainterPath rounded(double x, double y, double w, double h, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Everything is drawn through one mapping from the grid to the painter's units, so the same code serves bitmaps
// and SVG (whose generator mishandles gradients under a mirrored transform).
class Canvas {
public:
    // Flips y while scaling: y becomes side - scale * y. At side 512 the scale is 0.5, and the
    // grid point (100, 100) lands at (50, 462). The members are initialized in the order they are
    // declared, so m_scale has to stay above m_map, which reads it.
    Canvas(QPainter &painter, qreal side)
        : m_painter(painter), m_side(side), m_scale(side / grid), m_map(m_scale, 0, 0, -m_scale, 0, side)
    {}

    qreal scale() const { return m_scale; }

    void fill(const QPainterPath &path, const QBrush &brush) { m_painter.fillPath(m_map.map(path), brush); }

    // A gradient from the top edge of the path's bounds (first colour) to its bottom edge.
    void fillDown(const QPainterPath &path, const QColor &top, const QColor &bottom)
    {
        // QRectF calls the larger y bottom(). With y pointing up in the grid that is the upper
        // edge, so the first colour starts there.
        const QRectF bounds = path.boundingRect();
        QLinearGradient gradient(m_map.map(QPointF(bounds.left(), bounds.bottom())),
                                 m_map.map(QPointF(bounds.left(), bounds.top())));
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        fill(path, gradient);
    }

    // widthPixels in the painter's units, whatever the scale.
    void stroke(const QPainterPath &path, const QColor &color, qreal widthPixels, Qt::PenCapStyle cap = Qt::FlatCap,
                Qt::PenJoinStyle join = Qt::MiterJoin)
    {
        // The path is mapped and the painter itself stays unscaled, so the pen keeps the width it
        // is given.
        QPen pen(color, widthPixels, Qt::SolidLine, cap, join);
        m_painter.strokePath(m_map.map(path), pen);
    }

    // The ring a centred stroke of the path would paint, limited to the clip: filled rather than stroked, since SVG
    // output may drop clip paths.
    void strokeClipped(const QPainterPath &path, const QPainterPath &clip, const QColor &color, qreal widthPixels)
    {
        // Mapping comes before stroking, which keeps the width in painter units; the intersection
        // then cuts off the half of the ring that lies outside the clip.
        QPainterPathStroker stroker;
        stroker.setWidth(widthPixels);
        const QPainterPath ring = stroker.createStroke(m_map.map(path)).intersected(m_map.map(clip));
        m_painter.fillPath(ring, color);
    }

    // A soft shadow of the shape offset downwards by dy grid units: the shape's coverage drawn into a bitmap of the
    // painter's size, blurred by three box blurs (about a Gaussian of sigma blur / 2 grid units) and painted black.
    void shadow(const QPainterPath &path, double dy, double blur, double alpha)
    {
        // A fractional side is rounded up, so 100.5 gets a 101-pixel mask, and the minimum of 1
        // keeps the bitmap from being empty.
        const int side = std::max(1, static_cast<int>(std::ceil(m_side)));
        QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the mask's pixels are read.
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            // The sign of dy is dropped: painter units grow downwards, so the shadow falls below
            // the shape for either sign. A dy of -12 at side 512 shifts it by 6 pixels.
            p.translate(0, std::abs(dy) * m_scale);
            p.fillPath(m_map.map(path), Qt::black);
        }
        std::vector<float> cover(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
        for (int y = 0; y < side; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < side; ++x)
                cover[static_cast<std::size_t>(y) * side + x] = static_cast<float>(qAlpha(line[x])) / 255.0f;
        }
        // A blur of 30 gives sigma 15 at side 1024, but about 0.23 at side 16, where gaussian
        // leaves the mask as it is.
        gaussian(cover, side, blur * m_scale / 2);
        QImage shade(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y) {
            auto *line = reinterpret_cast<QRgb *>(shade.scanLine(y));
            for (int x = 0; x < side; ++x) {
                const double a = std::clamp(cover[static_cast<std::size_t>(y) * side + x] * alpha, 0.0, 1.0);
                // Black keeps its colour channels at 0 whatever the alpha, so the value is already
                // valid as premultiplied.
                line[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(a * 255)));
            }
        }
        m_painter.drawImage(QRectF(0, 0, side, side), shade);
    }

private:
    // Averages each row or column over 2 * radius + 1 pixels with a running sum, so the cost does
    // not grow with the radius. Pixels beyond the border count as 0 while the divisor stays the
    // full width, which fades the shadow at the edges. Results go to scratch first, because the
    // sum still has to subtract the old values that an in-place write would have replaced.
    static void boxPass(std::vector<float> &data, std::vector<float> &scratch, int side, int radius, bool rows)
    {
        const float width = static_cast<float>(2 * radius + 1);
        for (int line = 0; line < side; ++line) {
            auto at = [&](int i) -> float & {
                return rows ? data[static_cast<std::size_t>(line) * side + i]
                            : data[static_cast<std::size_t>(i) * side + line];
            };
            auto value = [&](int i) { return i < 0 || i >= side ? 0.0f : at(i); };
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += value(i);
            for (int i = 0; i < side; ++i) {
                scratch[static_cast<std::size_t>(i)] = sum / width;
                sum += value(i + radius + 1) - value(i - radius);
            }
            for (int i = 0; i < side; ++i)
                at(i) = scratch[static_cast<std::size_t>(i)];
        }
    }

    // Picks two neighbouring odd widths, so that each box has a centre pixel, and mixes them to
    // come near sigma. For sigma 15, ideal is about 30.02, lower 29 and upper 31; m is 1.5 and
    // rounds to 2, so the radii are 14, 14 and 15. Below half a pixel the blur is skipped.
    static void gaussian(std::vector<float> &data, int side, double sigma)
    {
        if (sigma < 0.5)
            return;
        // Three boxes whose variances add up to sigma squared.
        constexpr int boxes = 3;
        const double ideal = std::sqrt(12 * sigma * sigma / boxes + 1);
        int lower = static_cast<int>(std::floor(ideal));
        if (lower % 2 == 0)
            --lower;
        const int upper = lower + 2;
        const double m =
            (12 * sigma * sigma - boxes * lower * lower - 4.0 * boxes * lower - 3.0 * boxes) / (-4.0 * lower - 4);
        const int smaller = static_cast<int>(std::lround(m));
        std::vector<float> scratch(static_cast<std::size_t>(side));
        for (int b = 0; b < boxes; ++b) {
            const int radius = ((b < smaller ? lower : upper) - 1) / 2;
            // A pass over the rows followed by one over the columns equals a square box, at far
            // less cost.
            boxPass(data, scratch, side, radius, true);
            boxPass(data, scratch, side, radius, false);
        }
    }

    QPainter &m_painter;
    qreal m_side;
    qreal m_scale;
    QTransform m_map;
};

} // namespace

// Later layers cover earlier ones, so the order of the steps is part of the picture. The painter's
// state is saved and restored, and the hints set here do not leak to the caller.
void draw(QPainter *painter, qreal side)
{
    if (!painter || !painter->isActive() || side <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas canvas(*painter, side);
    const qreal s = canvas.scale();
    const bool small = side <= 32;

    // 1: the tile.
    const QPainterPath tile = rounded(100, 100, 824, 824, 185);
    canvas.shadow(tile, -12, 30, 0.32);
    canvas.fill(tile, slate);
    canvas.fillDown(tile, tileTop, tileBottom);

    // 2: its rim, inside the tile only.
    canvas.strokeClipped(rounded(102, 102, 820, 820, 183), tile, white(0.16), std::max(3 * s, 1.0));

    // 3: the card.
    const QPainterPath card = small ? rounded(176, 168, 672, 600, 34) : rounded(176, 160, 672, 640, 34);
    canvas.shadow(card, -6, 16, 0.35);
    canvas.fill(card, white());
    canvas.fillDown(card, white(), cardBottom);

    // 4 and 5: the chart's area and line.
    const QRectF plot = small ? QRectF(232, 470, 560, 210) : QRectF(232, 492, 560, 190);
    QPainterPath line;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Nine points make eight steps: point 5 sits at x = 232 + 560 * 5 / 8 = 582 and, in the
        // large plot, at y = 492 + 0.96 * 190 = 674.4.
        const QPointF point(plot.x() + plot.width() * static_cast<double>(i) / 8, plot.y() + levels[i] * plot.height());
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    QPainterPath area;
    area.moveTo(plot.x(), plot.y());
    // connectPath joins the baseline corner to the line's first point with a straight edge;
    // together with the drop to the baseline on the right this closes the area under the line.
    area.connectPath(line);
    area.lineTo(plot.x() + plot.width(), plot.y());
    area.closeSubpath();
    canvas.fill(area, withAlpha(accent, 0.13));
    // At side 32 the bolder line is 54 / 32, about 1.7 pixels wide, where 30 units would give less
    // than one.
    canvas.stroke(line, accent, (small ? 54 : 30) * s, Qt::RoundCap, Qt::RoundJoin);

    // 6: the list rows.
    if (!small) {
        struct Row {
            double y;
            QColor pill;
        };
        // The y values are the bottoms of the row icons, from the top row down. The first row is
        // the highlighted one.
        const std::array<Row, 3> rows{Row{392, accent}, Row{300, QColor(205, 226, 251)},
                                      Row{208, QColor(230, 239, 251)}};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double y = rows[r].y;
            if (r == 0)
                canvas.fill(rounded(204, y - 22, 616, 84, 20), withAlpha(accent, 0.12));
            canvas.fill(rounded(232, y, 40, 40, 11), r == 0 ? accent : rowIconGrey);
            // Gives 250, 190 and 170, so the text bars end at different places.
            const double width = r == 0 ? 250 : 210 - 20 * static_cast<double>(r);
            canvas.fill(rounded(298, y + 6, width, 28, 14), withAlpha(slate, r == 0 ? 0.85 : 0.38));
            canvas.fill(rounded(628, y + 2, 164, 36, 18), rows[r].pill);
        }
    }

    // 7 to 9: the clip, its rim and its slot.
    const QPainterPath clip = rounded(332, 742, 360, 118, 30);
    canvas.shadow(clip, -8, 14, 0.4);
    canvas.fill(clip, clipFill);
    canvas.fillDown(clip, clipTop, clipBottom);
    // The floor takes over below side 384: at 128 the rim would be 0.25 pixels wide and is drawn
    // at 0.75.
    canvas.stroke(rounded(334, 744, 356, 114, 28), white(0.7), std::max(2 * s, 0.75));
    canvas.fill(rounded(452, 790, 120, 36, 18), slotGrey);
    painter->restore();
}

// A side of 0 or less yields a null image, which write counts as a failure. The fill is needed
// because a new QImage holds undefined pixels.
QImage render(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(&painter, side);
    return image;
}

// Goes on after a failed size, so one bad file does not cost the others. The result of mkpath is
// not looked at; a missing folder shows up as failed saves.
bool write(const QString &folder)
{
    QDir().mkpath(folder);
    bool written = true;
    for (const int side : sizes) {
        const QImage image = render(side);
        if (image.isNull() || !image.save(QDir(folder).filePath(QStringLiteral("icon_%1.png").arg(side)), "PNG"))
            written = false;
    }
    return written;
}

// Size and view box are both the grid, so the scale is 1 and draw takes the detailed layout. The
// explicit end() finishes the file before the result is returned.
bool writeSvg(const QString &path)
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(static_cast<int>(grid), static_cast<int>(grid)));
    generator.setViewBox(QRectF(0, 0, grid, grid));
    generator.setTitle(Product::name());
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    draw(&painter, grid);
    return painter.end();
}

} // namespace corvint::IconRenderer
