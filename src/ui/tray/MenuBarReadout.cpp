/*
 * Turns processor and memory shares into pictures for the tray. The designed artwork is drawn
 * straight into an image, in points at a given scale. The square variants take two steps:
 * squareMarks() works out what goes where from a layout kept per side, and paint() puts those
 * marks down, copying digits and plate from kept images where it can. squareKey() rounds as the
 * drawing does, so two readouts can be compared without painting them. The caches are plain
 * statics with no lock, so the square functions belong on one thread.
 */
#include "ui/tray/MenuBarReadout.h"

#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace corvint::MenuBarReadout {

namespace {

// Width and height are in points; the image holds them times `scale` in pixels and carries the
// ratio, so callers keep drawing in points. 56 x 18 at scale 2 gives 112 x 36 pixels.
QImage canvas(int width, int height, qreal scale)
{
    QImage image(QSize(qRound(width * scale), qRound(height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QFont designFont(qreal pixels, QFont::Weight weight, bool monospacedDigits)
{
    QFont font = uiFont(13, weight);
    font.setPixelSize(qMax(1, qRound(pixels)));
    return monospacedDigits ? withMonospacedDigits(font) : font;
}

// The artwork is laid out with y growing upwards from the bottom edge; `bottom` is that y of a text's box.
void drawText(QPainter &painter, qreal imageHeight, qreal x, qreal bottom, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    // The font must be set on the painter before the call, since its metrics turn the box's bottom
    // into the baseline that QPainter wants.
    const qreal top = imageHeight - bottom - metrics.height();
    painter.drawText(QPointF(x, top + metrics.ascent()), text);
}

} // namespace

int percentValue(double value)
{
    if (std::isnan(value) || value < 0)
        return 0;
    // Taken before the multiplication, so infinity never reaches the cast to int.
    if (value >= 1)
        return 100;
    return static_cast<int>(std::round(value * 100));
}

QString pct(double value)
{
    return QString::number(percentValue(value)) + QLatin1Char('%');
}

std::array<double, 8> lastEight(const std::vector<double> &history)
{
    std::array<double, 8> bars{};
    const std::size_t n = std::min<std::size_t>(history.size(), bars.size());
    // Both ranges are aligned at their ends: three values land in bars[5] to bars[7] and the first
    // five stay 0. An empty history copies nothing.
    std::copy(history.end() - static_cast<std::ptrdiff_t>(n), history.end(),
              bars.end() - static_cast<std::ptrdiff_t>(n));
    return bars;
}

double barHeight(double value)
{
    if (std::isnan(value))
        value = 0;
    if (value >= 1)
        return 13;
    return std::max(13 * value, 1.5);
}

QImage graph(double cpu, const std::vector<double> &history, qreal scale)
{
    QImage image = canvas(56, 18, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.9));
    const std::array<double, 8> bars = lastEight(history);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double h = barHeight(bars[i]);
        // Bars start 2.75 apart and are 1.9 wide, so the eighth runs from 20.25 to 22.15 and stays
        // clear of the text at 27.
        painter.drawRoundedRect(QRectF(1 + 2.75 * static_cast<double>(i), 18 - 2.5 - h, 1.9, h), 0.6, 0.6);
    }
    // "100%" is wider than the room right of the bars at the designed size: it gets a smaller size that fits rather
    // than running past the edge.
    const QString text = pct(cpu);
    constexpr qreal left = 27;
    constexpr qreal size = 12;
    const qreal natural = QFontMetricsF(designFont(size, QFont::Medium, true)).horizontalAdvance(text);
    // Rounded down because designFont() rounds to the nearest pixel: a text 32 wide has 29 to fit
    // in, 12 * 29 / 32 is 10.875, and rounding that up to 11 could overrun again.
    const qreal fitted = natural > 56 - left ? std::floor(size * (56 - left) / natural) : size;
    painter.setFont(designFont(fitted, QFont::Medium, true));
    painter.setPen(Qt::black);
    const qreal textHeight = QFontMetricsF(painter.font()).height();
    drawText(painter, 18, left, (18 - textHeight) * 0.5 + 0.5, text);
    return image;
}

QImage twoLines(double cpu, double memory, qreal scale)
{
    QImage image = canvas(50, 20, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont label = designFont(8, QFont::DemiBold, false);
    const QFont value = designFont(9.5, QFont::Medium, true);
    // `y` is the bottom of a row's text box, counted upwards, so 10 is the upper row and 0 the
    // lower.
    const struct {
        const char *label;
        double value;
        qreal y;
    } rows[] = {{"CPU", cpu, 10}, {"MEM", memory, 0}};
    for (const auto &row : rows) {
        painter.setFont(label);
        painter.setPen(QColor::fromRgbF(0, 0, 0, 0.55));
        drawText(painter, 20, 0, row.y + 1, QString::fromLatin1(row.label));
        painter.setFont(value);
        painter.setPen(Qt::black);
        const QString text = pct(row.value);
        drawText(painter, 20, 50 - QFontMetricsF(value).horizontalAdvance(text), row.y, text);
    }
    return image;
}

QImage glyph(qreal scale)
{
    QImage image = canvas(18, 18, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // y flipped: the artwork's y grows upwards.
    painter.setPen(QPen(Qt::black, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 18 - 1.7 - 13.6, 12, 13.6), 2.6, 2.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(6.2, 18 - 13.4 - 3.2, 5.6, 3.2), 1.2, 1.2);
    const QPointF pulse[] = {{5.4, 18 - 7.6}, {7.2, 18 - 7.6}, {8.5, 18 - 10.6},
                             {10, 18 - 5.2},  {11, 18 - 7.6},  {12.6, 18 - 7.6}};
    painter.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(pulse, 6);
    return image;
}

// MARK: Square variants

namespace {

// Where the marks of one style go in a square of one side; worked out once per side.
struct SquareLayout {
    int margin = 1;
    // cpuGraph
    int pitch = 2;
    int gap = 1;
    int barWidth = 1;
    int x0 = 0;
    int barTop = 0;
    int barBottom = 0;
    bool digits = false;
    QRectF digitBox;
    QFont digitFont;
    // cpuMemory
    QRectF rows[2];
    QFont rowFont;
    // Where each text's ink lands, by font: measuring takes longer than drawing the whole square, and the readout
    // shows a hundred texts at most.
    mutable QHash<QString, QRectF> digitInk;
    // Both ink tables are mutable because layoutFor() hands out const layouts while placeText()
    // still fills them.
    mutable QHash<QString, QRectF> rowInk;
    int digitFontId = 0;
    int rowFontId = 0;
};

// The largest font in which "100" fits the box.
QFont fittedFont(const QRectF &box)
{
    QFont font = withMonospacedDigits(uiFont(13, QFont::Bold));
    // The search goes down, so the first hit is the largest size tried. A box 9 high starts at 15
    // pixels, since 9 * 1.6 is 14.4.
    for (int pixels = qCeil(box.height() * 1.6); pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        const QRectF ink = QFontMetricsF(font).tightBoundingRect(QStringLiteral("100"));
        if (ink.width() <= box.width() && ink.height() <= box.height())
            return font;
    }
    // Nothing above 4 fitted: 4 is used even if the text then leaves the box.
    font.setPixelSize(4);
    return font;
}

// Use the returned reference before asking for another side: inserting into a QHash may move its
// values.
const SquareLayout &layoutFor(int side)
{
    static QHash<int, SquareLayout> cache;
    if (const auto found = cache.constFind(side); found != cache.cend())
        return *found;
    SquareLayout l;
    // Side 22 gives margin 1, pitch 2, gap 1 and bars 1 wide; the eight take 15 pixels, so x0 is
    // 3. Side 48 gives margin 4, pitch 6, gap 2, bars 4 wide and x0 1.
    l.margin = std::max(1, side / 12);
    const int width = side - 2 * l.margin;
    l.pitch = std::max(2, side / 8);
    l.gap = std::max(1, l.pitch / 3);
    l.barWidth = l.pitch - l.gap;
    l.x0 = std::max(0, (side - (8 * l.pitch - l.gap)) / 2);
    l.barBottom = side - l.margin;
    l.digits = side >= 22;
    if (l.digits) {
        const int textHeight = qRound(side * 0.4);
        l.digitBox = QRectF(l.margin, l.margin, width, textHeight);
        l.digitFont = fittedFont(l.digitBox);
        // At side 22 the digits take pixel rows 1 to 9 and the bars 11 to 20, an area 10 high; at
        // side 16 there are no digits and the bars get 14.
        l.barTop = l.margin + textHeight + std::max(1, side / 16);
    } else {
        l.barTop = l.margin;
    }
    // Two rows of digits need every pixel of a small square.
    const int rowMargin = side < 20 ? 0 : l.margin;
    const int rowGap = std::max(1, side / 16);
    // Side 16 has no row margin and a gap of 1, so each row is 7 high, at 0 to 6 and 8 to 14. The
    // odd pixel the division drops stays at the bottom.
    const int rowHeight = (side - 2 * rowMargin - rowGap) / 2;
    l.rows[0] = QRectF(l.margin, rowMargin, width, rowHeight);
    l.rows[1] = QRectF(l.margin, rowMargin + rowHeight + rowGap, width, rowHeight);
    l.rowFont = fittedFont(l.rows[0]);
    // Tells the fonts of every layout apart for the drawn-text cache.
    l.digitFontId = 2 * side;
    // Even numbers are digit fonts and odd ones row fonts: side 22 has 44 and 45, and no two
    // layouts share one.
    l.rowFontId = 2 * side + 1;
    return *cache.insert(side, l);
}

// Centres a text, or sets it against the box's right side, by its measured ink rather than its
// advance. `inks` must be the table that belongs to `font`, because it is looked up by text alone.
SquareText placeText(const QString &text, const QFont &font, int fontId, QHash<QString, QRectF> &inks,
                     const QRectF &box, bool alignRight)
{
    auto found = inks.constFind(text);
    if (found == inks.cend())
        found = inks.insert(text, QFontMetricsF(font).tightBoundingRect(text));
    const QRectF ink = *found;
    const qreal x = alignRight ? box.right() - ink.right() : box.center().x() - ink.center().x();
    // Rounding can move the ink by up to half a pixel: with a box ending at 15 and ink ending at
    // 6.6, x is 8.4, then 8, and the ink ends at 14.6.
    const QPointF baseline(std::round(x), std::round(box.center().y() - ink.center().y()));
    return SquareText{text, font, box, baseline, ink.translated(baseline), fontId};
}

// A text drawn alone on transparency, where `origin` of the square goes: shaping and rasterising the digits cost
// more than the rest of a tick's drawing, and the same few hundred texts come back again and again. The baseline is
// on whole pixels, so the copy puts down the pixels drawing in place would.
struct DrawnText {
    QImage image;
    QPoint origin;
};

// The reference lasts only until the next call, which may clear or grow the table.
const DrawnText &drawnText(const SquareText &text, const QColor &ink)
{
    static QHash<QString, DrawnText> cache;
    // The id stands in for the whole font, so the graph's 37 at side 22 in white ink has the key
    // 44/ffffffff/37.
    const QString key = QString::number(text.fontId) + QLatin1Char('/') + QString::number(ink.rgba(), 16) +
                        QLatin1Char('/') + text.text;
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    if (cache.size() > 2048)
        cache.clear();
    // Antialiasing may reach a pixel past the tight ink.
    const QRect area = text.inked.toAlignedRect().adjusted(-2, -2, 2, 2);
    DrawnText drawn{QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft()};
    drawn.image.fill(Qt::transparent);
    QPainter painter(&drawn.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ink);
    painter.setFont(text.font);
    // Shifted so that the square's pixel at area.topLeft() becomes 0, 0 of the small image;
    // paint() undoes this by drawing at `origin`.
    painter.drawText(text.baseline - QPointF(area.topLeft()), text.text);
    painter.end();
    return *cache.insert(key, std::move(drawn));
}

// The rounded plate of a whole square, drawn once per side and colour: filling the rounded outline with antialiasing
// costs more than the rest of the square.
const QImage &plateImage(const SquareMarks &marks)
{
    static QHash<QString, QImage> cache;
    // plateRect is not part of the key, so the caller has to check that it covers the whole
    // square.
    const QString key = QString::number(marks.side) + QLatin1Char('/') + QString::number(marks.plate.rgba(), 16) +
                        QLatin1Char('/') + QString::number(marks.plateRadius);
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    if (cache.size() > 64)
        cache.clear();
    QImage image(marks.side, marks.side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(marks.plate);
    painter.drawRoundedRect(marks.plateRect, marks.plateRadius, marks.plateRadius);
    painter.end();
    return *cache.insert(key, std::move(image));
}

// A stroke of odd width is centred on a pixel's middle, an even one on its edge, so it covers whole pixels.
qreal snap(qreal value, qreal stroke)
{
    // For a value of 9.6, stroke 1 gives 9.5 and covers pixel 9; stroke 2 gives 10 and covers 9
    // and 10. The cast relies on whole strokes, as squareMarks() makes them.
    return static_cast<int>(stroke) % 2 == 1 ? std::floor(value) + 0.5 : std::round(value);
}

} // namespace

// `height` must be at least 1, because std::clamp() needs its lower bound no higher than its
// upper.
int squareBarHeight(double value, int height)
{
    if (std::isnan(value) || value <= 0)
        return 1;
    if (value >= 1)
        return height;
    // With a height of 10, 0.5 gives 5, while 0.02 rounds to 0 and is lifted to 1.
    return std::clamp(static_cast<int>(std::lround(value * height)), 1, height);
}

SquareMarks squareMarks(const SquareReadout &readout, int side)
{
    // A smaller request is laid out as 8, so marks.side, not the argument, tells the size of the
    // result.
    side = std::max(side, 8);
    const SquareLayout &l = layoutFor(side);
    SquareMarks marks;
    marks.side = side;
    marks.ink = readout.darkAppearance ? QColor(Qt::white) : QColor(Qt::black);
    marks.plate = readout.darkAppearance ? QColor::fromRgbF(0, 0, 0, 0.6) : QColor::fromRgbF(1, 1, 1, 0.6);
    marks.plateRect = QRectF(0, 0, side, side);
    marks.plateRadius = std::max(2.0, side * 0.15);

    switch (readout.style) {
    case MenuBarStyle::cpuGraph: {
        const int height = l.barBottom - l.barTop;
        for (std::size_t i = 0; i < readout.bars.size(); ++i) {
            const int h = squareBarHeight(readout.bars[i], height);
            marks.bars.emplace_back(l.x0 + static_cast<int>(i) * l.pitch, l.barBottom - h, l.barWidth, h);
        }
        if (l.digits)
            marks.texts.push_back(placeText(QString::number(percentValue(readout.cpu)), l.digitFont, l.digitFontId,
                                            l.digitInk, l.digitBox, false));
        break;
    }
    case MenuBarStyle::cpuMemory:
        marks.texts.push_back(
            placeText(QString::number(percentValue(readout.cpu)), l.rowFont, l.rowFontId, l.rowInk, l.rows[0], true));
        marks.texts.push_back(placeText(QString::number(percentValue(readout.memory)), l.rowFont, l.rowFontId, l.rowInk,
                                        l.rows[1], true));
        break;
    case MenuBarStyle::icon: {
        // The numbers below are those of glyph(), times k. Edges are rounded first and sizes taken
        // from their difference, so both ends land on pixels.
        const qreal k = side / 18.0;
        marks.stroke = std::max<qreal>(1, std::round(1.4 * k));
        const qreal half = marks.stroke / 2;
        const qreal left = std::round(3 * k);
        const qreal right = std::round(15 * k);
        const qreal top = std::round((18 - 1.7 - 13.6) * k);
        const qreal bottom = std::round((18 - 1.7) * k);
        // Inset by half the stroke, so its outer side falls on the rounded edges: at side 22 the
        // stroke is 2 and the frame is 12 x 15 at 5, 4, inked from 4 to 18 across and 3 to 20
        // down.
        marks.frame = QRectF(left + half, top + half, right - left - marks.stroke, bottom - top - marks.stroke);
        marks.frameRadius = 2.6 * k;
        const qreal tabTop = std::round((18 - 13.4 - 3.2) * k);
        marks.tab = QRectF(std::round(6.2 * k), tabTop, std::round(11.8 * k) - std::round(6.2 * k),
                           std::max<qreal>(1, std::round((18 - 13.4) * k) - tabTop));
        marks.tabRadius = 1.2 * k;
        const QPointF pulse[] = {{5.4, 7.6}, {7.2, 7.6}, {8.5, 10.6}, {10, 5.2}, {11, 7.6}, {12.6, 7.6}};
        // These points still have y growing upwards, unlike those in glyph(), so the flip is made
        // here.
        for (const QPointF &p : pulse)
            marks.pulse << QPointF(snap(p.x() * k, marks.stroke), snap((18 - p.y()) * k, marks.stroke));
        break;
    }
    }
    return marks;
}

void paint(QPainter &painter, const SquareMarks &marks)
{
    // Kept images land on the same pixels only where the painter moves by whole pixels at most.
    const QTransform transform = painter.deviceTransform();
    // A painter that scales fails this test, and plate and digits are then drawn directly.
    const bool wholePixels = transform.type() <= QTransform::TxTranslate &&
                             transform.dx() == std::round(transform.dx()) &&
                             transform.dy() == std::round(transform.dy());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (wholePixels && marks.plateRect == QRectF(0, 0, marks.side, marks.side)) {
        painter.drawImage(QPoint(0, 0), plateImage(marks));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(marks.plate);
        painter.drawRoundedRect(marks.plateRect, marks.plateRadius, marks.plateRadius);
    }

    QColor barInk = marks.ink;
    barInk.setAlphaF(0.9f);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRect &bar : marks.bars)
        painter.fillRect(bar, barInk);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(marks.ink);
    for (const SquareText &text : marks.texts) {
        // Fonts without an id of their own must stay out of the cache: they would all share -1 and
        // a text could come back in the wrong font.
        if (text.fontId >= 0 && wholePixels) {
            const DrawnText &drawn = drawnText(text, marks.ink);
            painter.drawImage(drawn.origin, drawn.image);
            continue;
        }
        painter.setFont(text.font);
        painter.drawText(text.baseline, text.text);
    }

    // The pulse is filled for the icon style alone, so it also decides whether frame and tab are
    // drawn.
    if (!marks.pulse.isEmpty()) {
        painter.setPen(QPen(marks.ink, marks.stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(marks.frame, marks.frameRadius, marks.frameRadius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(marks.ink);
        painter.drawRoundedRect(marks.tab, marks.tabRadius, marks.tabRadius);
        painter.setPen(QPen(marks.ink, marks.stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(marks.pulse);
    }
    painter.restore();
}

QImage square(const SquareReadout &readout, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, squareMarks(readout, side));
    return image;
}

const std::vector<int> &squareSizes()
{
    static const std::vector<int> sizes{16, 22, 24, 32, 48};
    return sizes;
}

QString squareKey(const SquareReadout &readout, int extraSide)
{
    // Made on every tick: digits into one buffer, one string at the end.
    std::string key = rawValue(readout.style).toStdString() + (readout.darkAppearance ? "/dark" : "/light");
    const auto number = [&key](int value) {
        char digits[16];
        key.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    switch (readout.style) {
    case MenuBarStyle::cpuGraph: {
        key += '/';
        number(percentValue(readout.cpu));
        const std::vector<int> &sides = squareSizes();
        // The pass after the last listed size handles extraSide, so compare only keys made with
        // the same extraSide.
        for (std::size_t i = 0; i <= sides.size(); ++i) {
            const int side = i < sides.size() ? sides[i] : extraSide;
            if (side <= 0)
                continue;
            const SquareLayout &l = layoutFor(side);
            key += '/';
            for (const double bar : readout.bars) {
                // Heights are written, not values, so a change too small to move a pixel leaves
                // the key alone: 0.50 and 0.52 both give 7, 5, 5, 7 and 9 at the five listed
                // sizes.
                number(squareBarHeight(bar, l.barBottom - l.barTop));
                // Without a separator, 1 then 12 would read like 11 then 2.
                key += ',';
            }
        }
        break;
    }
    case MenuBarStyle::cpuMemory:
        key += '/';
        number(percentValue(readout.cpu));
        key += '/';
        number(percentValue(readout.memory));
        break;
    case MenuBarStyle::icon:
        break;
    }
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace corvint::MenuBarReadout
