#include "ui/kit/ChartStroke.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvint;

namespace {

const QColor kBlue(30, 120, 250);

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A smooth line through values 0 to 1 spread over the image, flattened the way the charts flatten theirs.
QPolygonF chartLine(const std::vector<double> &values, int w, int h)
{
    QPainterPath path;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QPointF p(2 + (w - 4) * double(i) / double(values.size() - 1), h - 2 - (h - 4) * values[i]);
        if (i == 0) {
            path.moveTo(p);
        } else {
            const QPointF a = path.currentPosition();
            const double third = (p.x() - a.x()) / 3;
            path.cubicTo(a + QPointF(third, 0), p - QPointF(third, 0), p);
        }
    }
    return path.toSubpathPolygons().front();
}

struct Comparison {
    double qtTotal = 0;
    double ourTotal = 0;
    int solid = 0;      // pixels the reference covers at least half
    int mismatches = 0; // pixels one covers almost fully and the other less than half
    int worst = 0;      // largest difference of one pixel's alpha
};

Comparison compare(const QImage &reference, const QImage &ours)
{
    Comparison c;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const int a = qAlpha(reference.pixel(x, y));
            const int b = qAlpha(ours.pixel(x, y));
            c.qtTotal += a;
            c.ourTotal += b;
            c.solid += a >= 128;
            c.mismatches += (a >= 230 && b < 128) || (b >= 230 && a < 128);
            c.worst = std::max(c.worst, std::abs(a - b));
        }
    }
    return c;
}

} // namespace

// The raster engine's own stroke is the reference: the same pixels, within antialiasing, for the shapes charts draw.
TEST(ChartStrokeTest, StrokesLikeTheRasterEnginesPen)
{
    struct Case {
        const char *name;
        std::vector<double> values;
        int w, h;
        double width;
        std::vector<double> dashes;
    };
    const std::vector<double> zigzag = {0.1, 0.9, 0.2, 0.8, 0.05, 1.0, 0.0, 0.6, 0.3, 0.95, 0.1};
    const Case cases[] = {
        {"flat", {0.5, 0.5, 0.5, 0.5}, 120, 40, 1.3, {}},
        {"steady rise", {0.0, 0.25, 0.5, 0.75, 1.0}, 120, 60, 1.6, {}},
        {"one spike", {0.05, 0.05, 1.0, 0.05, 0.05}, 76, 36, 1.3, {}},
        {"zigzag", zigzag, 200, 70, 1.3, {}},
        {"zigzag, wide pen (a dense screen)", zigzag, 400, 140, 3.2, {}},
        {"dashed", {0.3, 0.6, 0.4, 0.7, 0.5}, 300, 80, 1.6, {3, 2.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPolygonF line = chartLine(c.values, c.w, c.h);
        QImage reference = blank(c.w, c.h);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            QPen pen(kBlue, c.width);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            if (!c.dashes.empty())
                pen.setDashPattern({c.dashes[0] / c.width, c.dashes[1] / c.width});
            painter.setPen(pen);
            painter.drawPolyline(line);
        }
        QImage ours = blank(c.w, c.h);
        ChartStroke::stroke(ours, line, c.width, kBlue, c.dashes);

        const Comparison cmp = compare(reference, ours);
        ASSERT_GT(cmp.solid, 0);
        EXPECT_NEAR(cmp.ourTotal / cmp.qtTotal, 1.0, 0.06);
        EXPECT_LE(cmp.mismatches, std::max(1, cmp.solid / 100));
        // The colour is the pen's: the most covered pixel, unpremultiplied.
        QRgb strongest = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (qAlpha(ours.pixel(x, y)) > qAlpha(strongest))
                    strongest = ours.pixel(x, y);
        ASSERT_GE(qAlpha(strongest), 128);
        const QColor seen = QColor::fromRgba(qUnpremultiply(strongest));
        EXPECT_NEAR(seen.red(), kBlue.red(), 3);
        EXPECT_NEAR(seen.green(), kBlue.green(), 3);
        EXPECT_NEAR(seen.blue(), kBlue.blue(), 3);
    }
}

TEST(ChartStrokeTest, DashesLeaveGapsAndOverlapsDoNotDarken)
{
    // A straight dashed line 100 px long: dashes of 3 with round caps and gaps of 2.5 cover about (3 + w) / 5.5 of it.
    const QPolygonF line{QPointF(0, 10.5), QPointF(100, 10.5)};
    QImage dashed = blank(100, 20);
    ChartStroke::stroke(dashed, line, 1, kBlue, {3, 2.5});
    double on = 0;
    for (int x = 0; x < 99; ++x)
        on += qAlpha(dashed.pixel(x, 10)) / 255.0;
    EXPECT_NEAR(on / 99, 4.0 / 5.5, 0.03);
    EXPECT_EQ(qAlpha(dashed.pixel(4, 10)), 0);

    // A line doubling back over itself covers its pixels once, as a pen does.
    QImage back = blank(60, 20);
    ChartStroke::stroke(back, QPolygonF{QPointF(5, 10.5), QPointF(55, 10.5), QPointF(5, 10.5)}, 1.3,
                        QColor(30, 120, 250, 128));
    EXPECT_LE(qAlpha(back.pixel(30, 10)), 129);
}

TEST(ChartStrokeTest, FillsUnderTheLineWithAFadingColour)
{
    const std::vector<double> values = {0.2, 0.7, 0.4, 0.9, 0.1, 0.5};
    const int w = 240;
    const int h = 90;
    const QPolygonF line = chartLine(values, w, h);
    QImage reference = blank(w, h);
    {
        QPainterPath area;
        area.addPolygon(line);
        area.lineTo(line.back().x(), h);
        area.lineTo(line.front().x(), h);
        area.closeSubpath();
        QColor top = kBlue;
        top.setAlphaF(0.22F);
        QColor bottom = kBlue;
        bottom.setAlphaF(0);
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, h));
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(area, gradient);
    }
    QImage ours = blank(w, h);
    ChartStroke::fillUnder(ours, line, kBlue, 0.22);

    const Comparison cmp = compare(reference, ours);
    EXPECT_NEAR(cmp.ourTotal / cmp.qtTotal, 1.0, 0.03);
    EXPECT_LE(cmp.worst, 40);
    // Nothing left of the line's start or right of its end, and nothing above it.
    EXPECT_EQ(qAlpha(ours.pixel(0, h - 3)), 0);
    EXPECT_EQ(qAlpha(ours.pixel(w - 1, h - 3)), 0);
    EXPECT_EQ(qAlpha(ours.pixel(w / 2, 0)), 0);
}

TEST(ChartStrokeTest, NothingToDrawLeavesTheImageAlone)
{
    QImage image = blank(40, 20);
    image.setPixel(3, 3, qRgba(1, 2, 3, 4));
    const QImage before = image;
    ChartStroke::stroke(image, QPolygonF(), 1.3, kBlue);
    ChartStroke::stroke(image, QPolygonF{QPointF(5, 5)}, 1.3, kBlue);
    ChartStroke::stroke(image, QPolygonF{QPointF(5, 5), QPointF(30, 5)}, 0, kBlue);
    ChartStroke::fillUnder(image, QPolygonF{QPointF(5, 5)}, kBlue, 0.22);
    // Wholly outside the image.
    ChartStroke::stroke(image, QPolygonF{QPointF(-50, -50), QPointF(-10, -30)}, 1.3, kBlue);
    ChartStroke::fillUnder(image, QPolygonF{QPointF(100, 5), QPointF(140, 5)}, kBlue, 0.22);
    EXPECT_EQ(image, before);

    QImage other(40, 20, QImage::Format_RGB32);
    other.fill(Qt::white);
    const QImage whiteBefore = other;
    ChartStroke::stroke(other, QPolygonF{QPointF(5, 5), QPointF(30, 5)}, 1.3, kBlue);
    EXPECT_EQ(other, whiteBefore);
}

// Charts redraw only the columns a new sample changes: a picture drawn range by range, each range with the part of
// the line that comes within reach of it, must equal one drawn whole, and nothing outside a range may change.
TEST(ChartStrokeTest, ColumnRangesDrawnApartEqualAWholeDrawing)
{
    const std::vector<double> values = {0.1, 0.9, 0.2, 0.8, 0.05, 1.0, 0.0, 0.6, 0.3, 0.95, 0.1};
    const int w = 200;
    const int h = 70;
    const QPolygonF line = chartLine(values, w, h);
    for (const bool dashed : {false, true}) {
        SCOPED_TRACE(dashed ? "dashed" : "solid");
        const std::vector<double> dashes = dashed ? std::vector<double>{3, 2.5} : std::vector<double>{};
        QImage wholeLine = blank(w, h);
        QImage wholeArea = blank(w, h);
        ChartStroke::stroke(wholeLine, line, 1.6, kBlue, dashes);
        ChartStroke::fillUnder(wholeArea, line, kBlue, 0.22);
        QImage piecedLine = blank(w, h);
        QImage piecedArea = blank(w, h);
        for (const auto &[from, to] : {std::pair{-5, 40}, std::pair{41, 41}, std::pair{42, 133}, std::pair{134, 400}}) {
            ChartStroke::stroke(piecedLine, line, 1.6, kBlue, dashes, {from, to});
            ChartStroke::fillUnder(piecedArea, line, kBlue, 0.22, {from, to});
        }
        EXPECT_EQ(piecedLine, wholeLine);
        EXPECT_EQ(piecedArea, wholeArea);
    }

    // One range with only the vertices near it: the same pixels there, none elsewhere.
    QImage whole = blank(w, h);
    ChartStroke::fillUnder(whole, line, kBlue, 0.22);
    ChartStroke::stroke(whole, line, 1.6, kBlue);
    const int from = 90;
    const int to = 120;
    QPolygonF part;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const bool beforeRange = i + 1 < line.size() && line[i + 1].x() < from - 3;
        const bool afterRange = i > 0 && line[i - 1].x() > to + 3;
        if (!beforeRange && !afterRange)
            part << line[i];
    }
    ASSERT_LT(part.size(), line.size());
    QImage ranged = blank(w, h);
    ChartStroke::fillUnder(ranged, part, kBlue, 0.22, {from, to});
    ChartStroke::stroke(ranged, part, 1.6, kBlue, {}, {from, to});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ranged.pixel(x, y), x >= from && x <= to ? whole.pixel(x, y) : 0u) << x << "," << y;
}
