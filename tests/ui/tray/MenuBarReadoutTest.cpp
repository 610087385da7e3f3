/*
 * Checks how CPU and memory shares become tray pictures, first as plain numbers, then as pixels.
 * Rounding, bar heights and the history come first. The square tests then take the layout from
 * squareMarks, the finished image from square and separate layers from paint, and hold them
 * against one another. The colour helpers at the top let a translucent square be judged as it
 * looks on a panel. The last two tests tie the key to what is drawn and the icon engine to the
 * pixels that square gives.
 */
#include "ui/tray/MenuBarReadout.h"
#include "ui/tray/ReadoutIconEngine.h"

#include <QIcon>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvint;
using namespace corvint::MenuBarReadout;

namespace {

// Samples that are no numbers: the tables below want NaN and minus infinity to read as 0% and plus
// infinity as 100%.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative luminance from 0 (black) to 1 (white). Alpha is ignored, so a translucent pixel has to
// go through over() first.
double luminance(const QColor &c)
{
    // Undoes the sRGB curve, as the weights below hold for linear light; near black the curve is a
    // straight line.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio, the same in either order of the colours: 1 for equal ones, 1.05 / 0.05 = 21 for
// black and white.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A pixel of a transparent image as it shows on a background.
QColor over(const QColor &pixel, const QColor &background)
{
    // pixelColor gives colours without alpha multiplied in, even from a premultiplied image, so
    // alpha is applied here once. Black at alpha 0.5 on white gives a mid grey of 0.5, and the
    // result is opaque.
    const double a = pixel.alphaF();
    return QColor::fromRgbF(float(pixel.redF() * a + background.redF() * (1 - a)),
                            float(pixel.greenF() * a + background.greenF() * (1 - a)),
                            float(pixel.blueF() * a + background.blueF() * (1 - a)));
}

// Pixels of a design image (at scale 2) with any ink in one column.
int inkedInColumn(const QImage &image, int x)
{
    int count = 0;
    // The threshold drops faint antialiased edges; a pixel half covered by opaque ink has an alpha
    // of about 128 and counts.
    for (int y = 0; y < image.height(); ++y)
        count += image.pixelColor(x, y).alpha() > 100 ? 1 : 0;
    return count;
}

} // namespace

TEST(MenuBarReadout, percentagesAndBarHeights)
{
    // Bars follow 13 * value with a floor of 1.5 and a ceiling of 13: 0.125 gives 1.625, while
    // 0.005 would give 0.065 and stays at 1.5. Percentages round halves up: 12.5 becomes 13%, and
    // 0.49 stays 0%.
    const struct {
        double value;
        QString pct;
        double bar;
    } cases[] = {
        {0, "0%", 1.5},          {-0.3, "0%", 1.5},  {kNan, "0%", 1.5},     {-kInf, "0%", 1.5},
        {0.0049, "0%", 1.5},     {0.005, "1%", 1.5}, {0.125, "13%", 1.625}, {0.5, "50%", 6.5},
        {0.995, "100%", 12.935}, {1, "100%", 13},    {1.7, "100%", 13},     {kInf, "100%", 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(pct(c.value), c.pct);
        EXPECT_NEAR(barHeight(c.value), c.bar, 1e-9);
    }
    EXPECT_EQ(percentValue(0.034), 3) << "the image rounds where the tooltip shows 3.4%";
}

TEST(MenuBarReadout, graphTakesTheLastEightValuesNewestAtTheRight)
{
    EXPECT_EQ(lastEight({}), (std::array<double, 8>{}));
    // Short histories are padded with zeros on the left, so the newest value keeps the last place.
    EXPECT_EQ(lastEight({0.2, 0.4, 1}), (std::array<double, 8>{0, 0, 0, 0, 0, 0.2, 0.4, 1}));
    std::vector<double> sixty(60);
    for (std::size_t i = 0; i < sixty.size(); ++i)
        sixty[i] = double(i) / 100;
    // Exact equality works here: 52 / 100.0 is the same double as the literal 0.52.
    EXPECT_EQ(lastEight(sixty), (std::array<double, 8>{0.52, 0.53, 0.54, 0.55, 0.56, 0.57, 0.58, 0.59}));

    // The drawn bars: five stubs of 1.5 pt, then a bar of 0.5 (6.5 pt) and two full ones (13 pt), at scale 2.
    const QImage image = graph(0.3, {0.5, 1, 4});
    ASSERT_EQ(image.size(), QSize(112, 36));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // A column within bar i, as bars start 1 pt in and repeat every 2.75 pt. Bar 0 is read at
        // int(3.9) = 3, bar 7 at int(42.4) = 42.
        const int x = int((1 + 2.75 * i + 0.95) * 2);
        const double expected = i < 5 ? 1.5 : i == 5 ? 6.5 : 13;
        // In pixels the heights are 3, 13 and 26; the tolerance leaves room for softened ends. The
        // value 4 must be capped to a full bar.
        EXPECT_NEAR(inkedInColumn(image, x), expected * 2, 1.5);
    }
    // Every percentage stays inside the image, "100%" too: the last column is blank, the figure ends just before it.
    int lastInk[3] = {0, 0, 0};
    const double shares[] = {0.05, 0.62, 1.0};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(shares[k]);
        const QImage figure = graph(shares[k], {});
        EXPECT_EQ(inkedInColumn(figure, figure.width() - 1), 0);
        // Later columns overwrite earlier ones, so the rightmost inked column remains. It has to
        // grow from "5%" to "62%" to "100%".
        for (int x = 0; x < figure.width(); ++x)
            lastInk[k] = inkedInColumn(figure, x) > 0 ? x : lastInk[k];
    }
    EXPECT_LT(lastInk[0], lastInk[1]);
    EXPECT_LT(lastInk[1], lastInk[2]);
    EXPECT_GE(lastInk[2], 104) << "\"100%\" reaches the right edge, whole";
    EXPECT_EQ(twoLines(0.1, 0.2).size(), QSize(100, 40));
    EXPECT_EQ(glyph().size(), QSize(36, 36));
    EXPECT_GT(inkedInColumn(glyph(), 18), 10) << "the glyph is drawn";
}

TEST(MenuBarReadout, squareVariantsAreCrispLegibleAndInsideTheSquareAtEveryTraySize)
{
    for (const MenuBarStyle style : allMenuBarStyles) {
        for (const bool dark : {false, true}) {
            for (const int side : squareSizes()) {
                SCOPED_TRACE(rawValue(style).toStdString() + (dark ? " dark " : " light ") + std::to_string(side));
                // CPU and memory at 1 give the widest digits, "100". The positions in the bar list
                // matter, since the graph checks below pick bars by index: 0 to 2 must be stubs, 4
                // is half, 6 and 7 are full.
                SquareReadout readout{style, 1, 1, {0, kNan, -1, 0.25, 0.5, 0.75, 1, kInf}, dark};
                const SquareMarks marks = squareMarks(readout, side);
                const QRectF bounds(0, 0, side, side);
                EXPECT_EQ(marks.ink, dark ? QColor(Qt::white) : QColor(Qt::black));

                // Marks on whole pixels, inside the square.
                for (const QRect &bar : marks.bars) {
                    EXPECT_TRUE(QRect(0, 0, side, side).contains(bar)) << bar.x() << "," << bar.y();
                    EXPECT_GE(bar.height(), 1);
                }
                for (const SquareText &text : marks.texts) {
                    EXPECT_TRUE(bounds.contains(text.inked)) << text.text.toStdString();
                    EXPECT_LE(text.inked.width(), text.box.width() + 0.01) << "\"100\" fits the width";
                    // A baseline between two pixel rows would smear the digits' flat edges over
                    // both.
                    EXPECT_EQ(text.baseline.x(), std::round(text.baseline.x()));
                    EXPECT_EQ(text.baseline.y(), std::round(text.baseline.y()));
                }
                if (style == MenuBarStyle::icon) {
                    // A pen centred on the frame's outline reaches half its width outwards, so the
                    // frame is grown by that much before the check.
                    EXPECT_TRUE(bounds.contains(marks.frame.adjusted(-marks.stroke / 2, -marks.stroke / 2,
                                                                     marks.stroke / 2, marks.stroke / 2)));
                    EXPECT_EQ(marks.stroke, std::round(marks.stroke));
                    EXPECT_TRUE(bounds.contains(marks.tab));
                    EXPECT_TRUE(bounds.contains(marks.pulse.boundingRect()));
                }
                if (style == MenuBarStyle::cpuGraph) {
                    // This has to stop the test on failure, because the lines below index up to
                    // bar 7.
                    ASSERT_EQ(marks.bars.size(), 8u);
                    EXPECT_EQ(marks.texts.size(), side >= 22 ? 1u : 0u) << "digits from 22 px up";
                    const int full = marks.bars[7].height();
                    EXPECT_EQ(marks.bars[6].height(), full) << "1 and infinity are full bars";
                    EXPECT_EQ(marks.bars[0].height(), 1) << "a zero keeps a stub";
                    EXPECT_EQ(marks.bars[1].height(), 1) << "NaN counts as 0";
                    EXPECT_EQ(marks.bars[2].height(), 1);
                    EXPECT_EQ(marks.bars[4].height(), int(std::lround(full * 0.5)));
                    EXPECT_LT(marks.bars[0].x(), marks.bars[7].x());
                    if (side < 22) {
                        // With no digits the bars may lose just a margin above and below: at a
                        // side of 16 that is max(1, 16 / 12) = 1 pixel twice, so at least 14 rows.
                        EXPECT_GE(full, side - 2 * std::max(1, side / 12)) << "bars alone over the full height";
                    }
                } else if (style == MenuBarStyle::cpuMemory) {
                    ASSERT_EQ(marks.texts.size(), 2u);
                    EXPECT_LT(marks.texts[0].inked.bottom(), marks.texts[1].inked.top()) << "CPU above memory";
                    EXPECT_EQ(marks.texts[0].text, "100");
                }

                // What the pixels show: the plate alone, and the readout's strongest ink over it.
                const QImage image = square(readout, side);
                ASSERT_EQ(image.size(), QSize(side, side));
                // Bars, digits and pulse are removed because they may cover the centre pixel,
                // which is read below as the plate's colour.
                SquareMarks plateOnly = marks;
                plateOnly.bars.clear();
                plateOnly.texts.clear();
                plateOnly.pulse.clear();
                QImage plateImage(side, side, QImage::Format_ARGB32_Premultiplied);
                plateImage.fill(Qt::transparent);
                {
                    // The inner block ends the painter before the image is read.
                    QPainter painter(&plateImage);
                    paint(painter, plateOnly);
                }
                const QColor plate = plateImage.pixelColor(side / 2, side / 2);
                // The plate may let the panel show through, so the ink is tried on both extremes
                // of what can lie behind it.
                for (const QColor background : {QColor(Qt::white), QColor(Qt::black)}) {
                    const QColor plateSeen = over(plate, background);
                    // Starts at 1, the ratio of two equal colours, so an image with nothing on its
                    // plate fails the check.
                    double best = 1;
                    for (int y = 0; y < side; ++y)
                        for (int x = 0; x < side; ++x)
                            best = std::max(best, contrast(over(image.pixelColor(x, y), background), plateSeen));
                    EXPECT_GE(best, 3) << "ink against plate on " << background.name().toStdString();
                }
                if (style == MenuBarStyle::cpuGraph) {
                    // Each bar is exactly its height of ink, in whole pixels.
                    const QColor plateOnWhite = over(plate, Qt::white);
                    // Tells ink from bare plate by contrast rather than by exact colour, so that
                    // slight blending does not matter.
                    const auto inked = [&](int x, int y) {
                        return contrast(over(image.pixelColor(x, y), Qt::white), plateOnWhite) > 2;
                    };
                    for (const QRect &bar : marks.bars) {
                        const int x = bar.x() + bar.width() / 2;
                        for (int y = bar.top(); y <= bar.bottom(); ++y)
                            EXPECT_TRUE(inked(x, y)) << "bar at " << bar.x() << ", row " << y;
                        // Rows within the corner radius are left out: there the rounded corner can
                        // show the background instead of the plate. The test also keeps a bar
                        // starting at row 0 from asking for row -1.
                        if (bar.top() - 1 >= marks.plateRadius) {
                            EXPECT_FALSE(inked(x, bar.top() - 1)) << "bar at " << bar.x() << " ends at its height";
                        }
                    }
                }
            }
        }
    }
}

TEST(MenuBarReadout, keptTextsDrawWhatDrawingInPlaceWould)
{
    // The squares keep their drawn plates and digits; each must match the digits, font, ink and plate of the readout
    // at hand, whatever was drawn before it.
    const auto inPlace = [](const SquareReadout &readout, int side) {
        SquareMarks marks = squareMarks(readout, side);
        marks.side = 0; // the plate no longer covers the whole square: drawn, not kept
        // The texts give up their font id as the plate gives up its side, so that the reference
        // image does not rest on the kept drawings under test.
        for (SquareText &text : marks.texts)
            text.fontId = -1;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter, marks);
        return image;
    };
    // The largest gap in one channel of one pixel, from 0 to 255. Alpha counts too, so a missing
    // plate is noticed. Both images must have the same size, since the loops run over the first.
    const auto largestDifference = [](const QImage &a, const QImage &b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        return most;
    };
    // The second round asks for squares that were all drawn before, in the first.
    for (int round = 0; round < 2; ++round) {
        for (const MenuBarStyle style : {MenuBarStyle::cpuGraph, MenuBarStyle::cpuMemory}) {
            for (const bool dark : {false, true}) {
                // The graph shows digits from 22 px up, so smaller sides would leave it no text to
                // compare.
                for (const int side : {22, 24, 48}) {
                    for (const double cpu : {0.07, 0.42, 1.0}) {
                        SCOPED_TRACE(rawValue(style).toStdString() + (dark ? " dark " : " light ") +
                                     std::to_string(side) + " " + std::to_string(cpu));
                        // Memory is the complement of CPU, so the two lines differ: 42 over 58,
                        // for example. Swapped or reused digits would show.
                        const SquareReadout readout{style, cpu, 1 - cpu, {}, dark};
                        const QImage kept = square(readout, side);
                        EXPECT_LE(largestDifference(kept, inPlace(readout, side)), 2);
                        // Guards the check above, which two blank images would pass as well. With
                        // empty histories the graphs differ in their digits alone.
                        EXPECT_GT(largestDifference(kept, square({style, 0.5, 0.5, {}, dark}, side)), 100)
                            << "other digits give other pixels";
                    }
                }
            }
        }
    }
}

TEST(MenuBarReadout, keyChangesOnlyWithWhatIsDrawn)
{
    SquareReadout a{MenuBarStyle::cpuGraph, 0.41, 0.5, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, false};
    SquareReadout b = a;
    b.memory = 0.9; // not drawn by the graph
    // A change of 0.0001 is too small to alter a bar's height in pixels, so the key must stay the
    // same.
    b.bars[0] = 0.1001;
    EXPECT_EQ(squareKey(a), squareKey(b));
    b.cpu = 0.44;
    EXPECT_NE(squareKey(a), squareKey(b)) << "new digits";
    // Starting again from a leaves one difference per comparison; otherwise the earlier change
    // would already make the keys differ.
    b = a;
    b.bars[7] = 0.2;
    EXPECT_NE(squareKey(a), squareKey(b)) << "a bar of another height";
    b = a;
    b.darkAppearance = true;
    EXPECT_NE(squareKey(a), squareKey(b)) << "another ink";

    SquareReadout icon{MenuBarStyle::icon, 0.1, 0.1, {}, false};
    SquareReadout icon2{MenuBarStyle::icon, 0.9, 0.7, {1, 1, 1, 1, 1, 1, 1, 1}, false};
    EXPECT_EQ(squareKey(icon), squareKey(icon2)) << "the icon shows no figures";
    SquareReadout two{MenuBarStyle::cpuMemory, 0.1, 0.5, {}, false};
    SquareReadout two2 = two;
    two2.bars = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(squareKey(two), squareKey(two2));
    // The figure goes from 50 to 52, which is drawn, unlike the bars changed above.
    two2.memory = 0.52;
    EXPECT_NE(squareKey(two), squareKey(two2));
}

TEST(MenuBarReadout, iconEngineDrawsAtEveryRequestedSize)
{
    const SquareReadout readout{MenuBarStyle::cpuMemory, 0.3, 0.7, {}, true};
    // QIcon takes over the engine and deletes it.
    const QIcon icon(new ReadoutIconEngine(readout));
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_EQ(sizes.size(), 5);
    for (const QSize &size : sizes) {
        SCOPED_TRACE(size.width());
        // QImage's comparison fails for different pixel formats, and a pixmap may come back in
        // another one than square uses.
        const QImage drawn = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawn.size(), size);
        EXPECT_EQ(drawn, square(readout, size.width()));
    }
    // An embed window of its own size: painted at that size, centred.
    QImage window(30, 26, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    {
        QPainter painter(&window);
        icon.paint(&painter, window.rect());
    }
    // The shorter edge sets the side: min(30, 26) = 26, which leaves (30 - 26) / 2 = 2 empty
    // columns on the left.
    EXPECT_EQ(window.copy(2, 0, 26, 26), square(readout, 26));
}
