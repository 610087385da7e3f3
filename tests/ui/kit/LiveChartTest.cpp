/*
 * Checks a live chart from its arithmetic up to its painted pixels. The static functions for
 * scale, curve and layout are tested on plain values; then charts are fed through update, or
 * through a LiveChart applied to a view, and watched by the animations they start, their paint
 * counts and their pictures. A new stamp is what marks new data and sets the chart sliding, while
 * the same stamp redraws it in place. The frame clock is shared by the charts, so tests that count
 * its ticks or paints wait for it to stop or measure from a noted count.
 */
#include "ui/kit/LiveChart.h"
#include "support/EventLoop.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/LiveChartView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace corvint;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lays out a series without a widget. The default 207 by 100 leaves a plot 200 wide beside the
// dot, which keeps the expected positions easy to work out by hand.
LiveChartView::Layout layoutOf(const std::vector<double> &values, std::optional<std::vector<double>> second = {},
                               QSizeF size = {207, 100}, std::optional<double> top = {}, double floor = 0,
                               int capacity = 60, bool dot = true)
{
    LiveChartView::Settings settings;
    settings.size = size;
    settings.fixedTop = top;
    settings.floorTop = floor;
    settings.capacity = capacity;
    settings.showsDot = dot;
    return LiveChartView::layout(values, second, settings);
}

struct Started {
    QString key;
    double seconds;
};

// A chart filling a window of the given size on the offscreen screen, recording the animations it starts.
struct ShownChart {
    // The window owns the chart through Qt's parent relation, so the bare pointer stays valid as
    // long as this struct does.
    QWidget window;
    LiveChartView *chart;
    std::vector<Started> started;

    explicit ShownChart(QSize size = {207, 100})
    {
        auto *column = new QVBoxLayout(&window);
        // Without margins the chart gets the full size of the window, which the layout-dependent
        // checks rely on.
        column->setContentsMargins(0, 0, 0, 0);
        chart = new LiveChartView(&window);
        column->addWidget(chart);
        window.resize(size);
        window.show();
        QApplication::processEvents();
        // Set after the window is up, so the list begins with the first update a test makes. The
        // callback holds a pointer to this struct, which therefore has to stay where it is.
        chart->animationStarted = [this](const QString &key, double seconds) { started.push_back({key, seconds}); };
    }

    std::vector<QString> keys() const
    {
        std::vector<QString> out;
        for (const auto &s : started)
            out.push_back(s.key);
        return out;
    }
};

// Runs the event loop for a length of real time, even when nothing is due. Use it to let time
// pass; where there is a condition to wait for, test::waitUntil ends sooner.
void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// How many pixels lie close to the colour (alpha ignored: the line is drawn opaque).
int pixelsNear(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 23, which takes in slight blending at the line's
            // edge yet keeps the test colours apart. Pixels with an alpha of 200 or less are left
            // out.
            if (std::abs(c.red() - color.red()) < 24 && std::abs(c.green() - color.green()) < 24 &&
                std::abs(c.blue() - color.blue()) < 24 && c.alpha() > 200)
                ++count;
        }
    return count;
}

} // namespace

TEST(LiveChartNiceTop, roundsUpToOneTwoTwoAndAHalfFiveOrTen)
{
    // Input and expected top. 260 is 2.6 times 100, and the next step up from 2.6 is 5, hence 500.
    // A value already on a step, such as 1, stays there. Zero, negative and NaN give 1, so the
    // scale has a height to divide by, and infinity is passed through.
    const std::vector<std::pair<double, double>> cases = {
        {0.37, 0.5}, {1, 1},         {1.01, 2}, {2.2, 2.5}, {7, 10},   {12, 20},     {260, 500},
        {9.52, 10},  {0.001, 0.001}, {0, 1},    {-3, 1},    {kNaN, 1}, {kInf, kInf},
    };
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(LiveChartView::niceTop(in), out) << in;
}

TEST(LiveChartSmoothPath, isAHermiteCurveFlatAtPeaksAndOnFlatRuns)
{
    // No points give an empty path, one point just a move, and two a straight line. Curves begin
    // at three points.
    EXPECT_EQ(LiveChartView::smoothPath({}).elementCount(), 0);
    EXPECT_EQ(LiveChartView::smoothPath({{1, 2}}).elementCount(), 1);
    const QPainterPath line = LiveChartView::smoothPath({{0, 0}, {3, 3}});
    ASSERT_EQ(line.elementCount(), 2);
    EXPECT_TRUE(line.elementAt(1).isLineTo());

    struct Case {
        std::vector<QPointF> points;
        // The control points of each segment, in order.
        std::vector<QPointF> controls;
    };
    // In the first case the secants are 2 and -2, so the tangent at the peak is 0 and both
    // controls beside it lie at its height of 2. In the second the middle tangent is 1.5, and a
    // third of it on each side puts the controls at 1 - 0.5 and 1 + 0.5.
    const std::vector<Case> cases = {
        // A peak: the tangent at the top is flat, the ends take their secants.
        {{{0, 0}, {1, 2}, {2, 0}}, {{1 / 3.0, 2 / 3.0}, {2 / 3.0, 2}, {4 / 3.0, 2}, {5 / 3.0, 2 / 3.0}}},
        // Rising twice: the middle tangent is the mean of the secants (1 and 2).
        {{{0, 0}, {1, 1}, {2, 3}}, {{1 / 3.0, 1 / 3.0}, {2 / 3.0, 0.5}, {4 / 3.0, 1.5}, {5 / 3.0, 7 / 3.0}}},
        // A flat run: both of its ends are flat, whatever follows.
        {{{0, 1}, {1, 1}, {2, 3}}, {{1 / 3.0, 1}, {2 / 3.0, 1}, {4 / 3.0, 1}, {5 / 3.0, 7 / 3.0}}},
    };
    for (const auto &c : cases) {
        const QPainterPath path = LiveChartView::smoothPath(c.points);
        // A path holds one move and then three elements for each cubic segment: two control points
        // and the end point.
        ASSERT_EQ(path.elementCount(), 1 + 3 * int(c.points.size() - 1));
        for (std::size_t i = 0; i < c.controls.size(); ++i) {
            // Skips the end points between the controls. For i = 3, the second control of the
            // second segment, it gives 1 + 3 + 1 = 5.
            const int element = 1 + int(i / 2) * 3 + int(i % 2);
            EXPECT_NEAR(path.elementAt(element).x, c.controls[i].x(), 1e-9) << i;
            EXPECT_NEAR(path.elementAt(element).y, c.controls[i].y(), 1e-9) << i;
        }
        EXPECT_EQ(path.currentPosition(), c.points.back());
    }
}

TEST(LiveChartLayout, placesTheSeriesOnTheScale)
{
    // 207 wide with the dot: W = 200; 60 samples: step = 200 / 59; inset 1.8; usable 96.4.
    const double inset = 1.6 * 0.5 + 1;
    // The inset applies at the top and the bottom. Layout heights are measured from the bottom up:
    // zero lies at 1.8 and the top of the scale at 98.2.
    const double usable = 100 - 2 * inset;

    // An empty series still counts as drawn, on a scale of 1, but has neither points nor a dot,
    // and its fill path is empty.
    const auto none = layoutOf({});
    EXPECT_TRUE(none.drawn);
    EXPECT_TRUE(none.points.empty());
    EXPECT_FALSE(none.dotShown);
    EXPECT_EQ(none.top, 1);
    EXPECT_TRUE(LiveChartView::fillPath(LiveChartView::smoothPath(none.points), none.points).isEmpty());

    const auto one = layoutOf({0.5});
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_EQ(one.points[0].x(), 200);
    EXPECT_TRUE(one.dotShown);
    EXPECT_EQ(one.top, 1); // 0.5 x 1.12 rounds up to 1
    // Half of the scale: 1.8 + 96.4 x 0.5 = 50.
    EXPECT_DOUBLE_EQ(one.lastY, inset + usable * 0.5);
    // With a single value there is no earlier one, so the dot's previous height equals its present
    // one.
    EXPECT_EQ(one.prevY, one.lastY);

    const auto peak = layoutOf({1, 8.5, 3});
    // 8.5 x 1.12 = 9.52, which rounds up to 10. The last value but one then lies at 0.85 of the
    // usable height.
    EXPECT_EQ(peak.top, 10);
    EXPECT_DOUBLE_EQ(peak.prevY, inset + usable * 0.85);
    // The newest value sits at the right edge and the others follow leftwards, so the first of
    // three is two steps in.
    EXPECT_DOUBLE_EQ(peak.points[0].x(), 200 - 2 * 200 / 59.0);
    // The floor is taken as it is, without the 12 % of headroom: 5 x 1.12 = 5.6 would have rounded
    // up to 10.
    EXPECT_EQ(layoutOf({0, 0}, {}, {207, 100}, {}, 5).top, 5);
    // With a second series the larger peak decides, even when the main one is all zero.
    EXPECT_EQ(layoutOf({0, 0}, std::vector<double>{3, 40}).top, 50);

    // A fixed top gets no headroom or rounding. Values beyond the scale are held at its edges: 150
    // at the top, -4 at the bottom, and NaN is placed like a zero.
    const auto fixed = layoutOf({150, -4, kNaN}, {}, {207, 100}, 100.0);
    EXPECT_EQ(fixed.top, 100);
    EXPECT_DOUBLE_EQ(fixed.points[0].y(), 100 - inset);
    EXPECT_DOUBLE_EQ(fixed.points[1].y(), inset);
    EXPECT_DOUBLE_EQ(fixed.points[2].y(), inset);

    // One infinite value leaves the scale to the finite ones, and is drawn at the top.
    const auto infinite = layoutOf({2, kInf, 4});
    // The largest finite value is 4, and 4 x 1.12 = 4.48 rounds up to 5. The last point is then at
    // 4 / 5 = 0.8.
    EXPECT_EQ(infinite.top, 5);
    EXPECT_DOUBLE_EQ(infinite.points[1].y(), 100 - inset);
    EXPECT_DOUBLE_EQ(infinite.points[2].y(), inset + usable * 0.8);

    // capacity + 1 values at most, the oldest one step left of the plot.
    std::vector<double> many(100, 1.0);
    // Ten samples span nine steps of 200 / 9, about 22.2. The eleventh point lies ten steps left
    // of 200, at about -22.2, so the line still reaches the left edge while it slides.
    const auto full = layoutOf(many, {}, {207, 100}, {}, 0, 10);
    ASSERT_EQ(full.points.size(), 11u);
    EXPECT_DOUBLE_EQ(full.step, 200 / 9.0);
    EXPECT_NEAR(full.points.front().x(), -full.step, 1e-9);

    // A capacity of 1 would divide by zero and smaller ones by a negative number. The divisor is
    // held at 1, so the step is the whole plot width.
    for (int capacity : {1, 0, -5})
        EXPECT_EQ(layoutOf({1, 2}, {}, {207, 100}, {}, 0, capacity).step, 200) << capacity;

    // Without the dot, the 7 pixels kept free for it go to the plot.
    const auto noDot = layoutOf({1, 2}, {}, {207, 100}, {}, 0, 60, false);
    EXPECT_EQ(noDot.plotWidth, 207);
    EXPECT_EQ(noDot.points.back().x(), 207);
    EXPECT_FALSE(noDot.dotShown);

    // An empty second series is treated like a missing one. Its length needn't match the main one
    // either, as the three values beside two show.
    EXPECT_TRUE(layoutOf({1, 2}, std::vector<double>{}).points2.empty());
    EXPECT_TRUE(layoutOf({1, 2}).points2.empty());
    EXPECT_EQ(layoutOf({1, 2}, std::vector<double>{1, 2, 3}).points2.size(), 3u);

    // Too narrow or too low: either one alone is enough for the chart not to be drawn.
    EXPECT_FALSE(layoutOf({1, 2}, {}, {4, 100}).drawn);
    EXPECT_FALSE(layoutOf({1, 2}, {}, {100, 4}).drawn);
}

TEST(LiveChartAnimation, slidesOnNewDataMorphsOnARescaleAndNeverOnARepeat)
{
    ShownChart shown;
    LiveChartView &chart = *shown.chart;
    const QColor red(200, 0, 0);

    // Even the first update slides, since it brings two values under a new stamp. The slide takes
    // 0.98 of the one-second interval and so ends shortly before the next sample is due.
    chart.update({1, 2}, 1, red, 100.0, 0, 1, 60);
    ASSERT_EQ(shown.started.size(), 2u);
    EXPECT_EQ(shown.keys(), (std::vector<QString>{"slide", "walk"}));
    EXPECT_DOUBLE_EQ(shown.started[0].seconds, 0.98);

    shown.started.clear();
    chart.update({1, 2}, 1, red, 100.0, 0, 1, 60);
    EXPECT_TRUE(shown.started.empty()) << "an unchanged stamp redraws without animation";

    // The scale goes from 100 to 100.5, too little to be worth a morph, so just the new sample is
    // animated.
    chart.update({1, 2, 3}, 2, red, 100.5, 0, 1, 60);
    EXPECT_EQ(shown.keys(), (std::vector<QString>{"slide", "walk"})) << "a change of 0.5 % does not morph";

    shown.started.clear();
    // From 100.5 to 201 the scale doubles. The morph starts ahead of the slide and keeps its own
    // 0.45 seconds, whatever the interval.
    chart.update({1, 2, 4}, 3, red, 201.0, 0, 1, 60);
    ASSERT_EQ(shown.keys(), (std::vector<QString>{"rescale", "slide", "walk"}));
    EXPECT_DOUBLE_EQ(shown.started[0].seconds, 0.45);

    // Interval and expected length. The length is 0.98 of the interval but at least 0.25, so 0.1
    // gives 0.25 and 4 gives 3.92. An interval that isn't finite and positive counts as one
    // second.
    const std::vector<std::pair<double, double>> lengths = {
        {0.1, 0.25}, {1, 0.98}, {4, 3.92}, {kNaN, 0.98}, {kInf, 0.98}, {-2, 0.98}, {0, 0.98},
    };
    // Above the stamps used so far, and raised before each update, so that every round counts as
    // new data.
    std::int64_t stamp = 10;
    for (const auto &[interval, seconds] : lengths) {
        shown.started.clear();
        chart.update({1, 2, 4}, ++stamp, red, 201.0, 0, interval, 60);
        ASSERT_EQ(shown.started.size(), 2u) << interval;
        EXPECT_DOUBLE_EQ(shown.started[0].seconds, seconds) << interval;
        EXPECT_DOUBLE_EQ(shown.started[1].seconds, seconds) << interval;
    }

    // One value: nothing to slide.
    shown.started.clear();
    chart.update({5}, ++stamp, red, 201.0, 0, 1, 60);
    EXPECT_TRUE(shown.started.empty());
}

// The chart here has no window around it and starts out too narrow to draw. The data must be kept
// all the same, so that it appears as soon as there is room.
TEST(LiveChartAnimation, aChartOutOfAWindowOrTooSmallDrawsWithoutAnimating)
{
    LiveChartView chart;
    std::vector<QString> started;
    chart.animationStarted = [&](const QString &key, double) { started.push_back(key); };
    chart.resize(4, 100);
    chart.update({1, 2, 3}, 1, QColor(Qt::red), {}, 0, 1, 60);
    EXPECT_FALSE(chart.currentLayout().drawn);
    // The stamp is taken over even though nothing could be drawn.
    EXPECT_EQ(chart.lastStamp(), 1);

    chart.resize(200, 100);
    // Qt holds back the resize event of a widget that isn't shown, so it is sent by hand to make
    // the chart lay itself out.
    QResizeEvent resize(QSize(200, 100), QSize(4, 100));
    QApplication::sendEvent(&chart, &resize);
    EXPECT_TRUE(chart.currentLayout().drawn);
    EXPECT_EQ(chart.currentLayout().points.size(), 3u);

    chart.update({1, 2, 3, 4}, 2, QColor(Qt::red), {}, 0, 1, 60);
    EXPECT_TRUE(started.empty()) << "slide and walk need the chart in a window";
}

TEST(LiveChartDrawing, showsTheLineInItsColourAndFollowsTheAppearance)
{
    auto &appearance = Appearance::shared();
    // The appearance is shared by the whole process. Its override is kept here and put back at the
    // end, so later tests don't inherit the dark setting.
    const auto before = appearance.override();
    appearance.setOverride(false);
    const QColor light(220, 30, 30);
    const QColor dark(30, 90, 230);
    LiveChart spec;
    // Six values at a capacity of 5: the one extra sample a full chart holds, so the line spans
    // the whole width.
    spec.values = {10, 40, 20, 80, 50, 60};
    spec.stamp = 1;
    spec.color = DynamicColor(light, dark);
    spec.capacity = 5;
    spec.lineWidth = 3;

    LiveChartView chart;
    chart.resize(200, 80);
    spec.apply(chart);
    EXPECT_EQ(chart.lineColor(), light);
    const QImage first = chart.grab().toImage();
    EXPECT_GT(pixelsNear(first, light), 150);
    // The other colour must not occur at all, so a mix of old and new drawing would be caught here
    // and after the switch.
    EXPECT_EQ(pixelsNear(first, dark), 0);

    // The same chart, not updated by its parent, recolours when the appearance switches.
    appearance.setOverride(true);
    QApplication::processEvents();
    EXPECT_EQ(chart.lineColor(), dark);
    const QImage second = chart.grab().toImage();
    EXPECT_GT(pixelsNear(second, dark), 150);
    EXPECT_EQ(pixelsNear(second, light), 0);
    // The stamp hasn't moved, so the new colour came from the chart itself and not from another
    // update.
    EXPECT_EQ(chart.lastStamp(), 1);

    // A fixed colour that changes recolours at the next update.
    spec.color = QColor(20, 160, 20);
    spec.apply(chart);
    EXPECT_EQ(chart.lineColor(), QColor(20, 160, 20));
    appearance.setOverride(before);
}

TEST(LiveChartDrawing, nothingPaintsOrTicksWhileTheChartCannotBeSeen)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *chart = new LiveChartView(&window);
    column->addWidget(chart);
    window.resize(220, 100);
    window.show();
    QApplication::processEvents();

    chart->update({1, 2, 3}, 1, QColor(Qt::red), {}, 0, 0.5, 60);
    EXPECT_TRUE(LiveChartView::frameClockRunning());
    // More than one paint shows that the animation draws frames beyond the first picture.
    EXPECT_TRUE(test::waitUntil([&] { return chart->paintCount() > 1; })) << "frames paint while it animates";

    window.hide();
    QApplication::processEvents();
    // Read after the hide has been processed, so that paints still pending from it aren't counted
    // against the updates below.
    const int paints = chart->paintCount();
    // Four new stamps, each of which would start a slide on a visible chart. Between them the
    // event loop gets time for any paint that might be due.
    for (int stamp = 2; stamp < 6; ++stamp) {
        chart->update({1, 2, 3, double(stamp)}, stamp, QColor(Qt::red), {}, 0, 0.5, 60);
        pump(30);
    }
    EXPECT_EQ(chart->paintCount(), paints);
    // The clock finds out at its next tick.
    EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));

    // Scrolled out of its scroll area's view: no frames either.
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(220, 1200);
    auto *far = new LiveChartView(content);
    // The chart begins at 1000 in content 1200 high, while the area shows about the first 200.
    far->setGeometry(0, 1000, 220, 100);
    area.setWidget(content);
    area.resize(240, 200);
    area.show();
    QApplication::processEvents();
    // isVisible stays true for a widget that is scrolled out of sight, so the chart can't rely on
    // it alone to stop its frames.
    ASSERT_TRUE(far->isVisible());
    const int farPaints = far->paintCount();
    far->update({1, 2, 3}, 1, QColor(Qt::red), {}, 0, 0.5, 60);
    pump(60);
    EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
    EXPECT_EQ(far->paintCount(), farPaints);
}

TEST(LiveChartDrawing, aSmallChartPaintsOnlyWhenItsContentHasVisiblyMoved)
{
    // A tile-sized chart slides one 1.3-pixel step a second: a handful of paints show that, not sixty, and the frame
    // clock wakes for about as many.
    ShownChart shown({76, 36});
    LiveChartView *chart = shown.chart;
    // Sixty-one equal values fill a chart of capacity 60 and its one extra sample. As the line is
    // level, a new sample changes nothing but its sideways position.
    const std::vector<double> flat(61, 0.5);
    chart->update(flat, 1, QColor(Qt::red), 1.0, 0, 1, 60);
    pump(50);
    // Both counts are read just before the second update, so that the paints and ticks of the
    // first are left out.
    const int before = chart->paintCount();
    const int ticksBefore = LiveChartView::frameClockTicks();
    chart->update(flat, 2, QColor(Qt::red), 1.0, 0, 1, 60);
    // Longer than the 0.98 seconds of the slide, so that the frame in which it comes to rest is
    // counted as well.
    pump(1200);
    EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
    const int paints = chart->paintCount() - before;
    // The lower bound catches a chart that skips its slide or stops before the end, the upper one
    // a chart that repaints although no pixel has moved.
    EXPECT_GE(paints, 2) << "it still slides and comes to rest";
    EXPECT_LE(paints, 15);
    const int ticks = LiveChartView::frameClockTicks() - ticksBefore;
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 15);
}

TEST(LiveChartDrawing, chartsOfDifferentWidthsShareTheFramesOfTheWidest)
{
    // Side by side, each chart crosses its pixels at its own moments. The narrow ones paint in the wide one's frames
    // instead of waking the clock for their own, and still slide all the way.
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The widest comes first, and index 0 below relies on that.
    std::vector<LiveChartView *> charts;
    for (int width : {600, 211, 157, 97}) {
        auto *chart = new LiveChartView(&window);
        chart->setFixedSize(width, 60);
        row->addWidget(chart);
        charts.push_back(chart);
    }
    window.show();
    QApplication::processEvents();
    const std::vector<double> flat(61, 0.5);
    for (LiveChartView *chart : charts)
        chart->update(flat, 1, QColor(Qt::red), 1.0, 0, 1, 60);
    pump(50);
    // All the charts have to be at rest before counting begins, or the frames left over from the
    // first slide would be added to the second.
    EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));

    std::vector<int> before;
    for (LiveChartView *chart : charts)
        before.push_back(chart->paintCount());
    const int ticksBefore = LiveChartView::frameClockTicks();
    // The charts are updated one after another without a return to the event loop, so their slides
    // run side by side.
    for (LiveChartView *chart : charts)
        chart->update(flat, 2, QColor(Qt::red), 1.0, 0, 1, 60);
    pump(1200);
    EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
    // Ticks are counted for the shared clock and paints for each chart. If the narrow charts woke
    // the clock for themselves, the ticks would go well beyond the paints of the widest.
    const int ticks = LiveChartView::frameClockTicks() - ticksBefore;
    const int widest = charts[0]->paintCount() - before[0];
    EXPECT_GE(widest, 2) << "it slides and comes to rest";
    // The clock's first wake, which may come before anything moved, and the frame that brings them all to rest.
    EXPECT_LE(ticks, widest + 3);
    for (std::size_t i = 1; i < charts.size(); ++i)
        EXPECT_GE(charts[i]->paintCount() - before[i], 2) << "chart " << i << " slides and comes to rest";
}

TEST(LiveChartDrawing, aSlideRepaintsOnlyTheBandItsLineAndDotReach)
{
    // A line low in a tall chart: its frames repaint the band from the line's highest reach (dot and halo included)
    // down, not the empty space above, which a flush to X would otherwise copy at every frame.
    struct PaintedRects : QObject {
        // Collects the area of each paint event in order. The filter returns false, so the chart
        // still receives the event and paints.
        std::vector<QRect> rects;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent *>(event)->rect());
            return false;
        }
    };
    struct Case {
        const char *name;
        double oldest, newest;
    };
    for (const Case &c : {Case{"flat and low", 0.1, 0.1}, Case{"rising to the middle", 0.1, 0.5}}) {
        SCOPED_TRACE(c.name);
        ShownChart shown({400, 200});
        LiveChartView *chart = shown.chart;
        // Sixty old values and one new make a full chart. In the second case just the last stretch
        // climbs to the middle, so the band has to reach up to the dot and not merely to the
        // older, lower line.
        std::vector<double> values(60, c.oldest);
        values.push_back(c.newest);
        chart->update(values, 1, QColor(Qt::red), 1.0, 0, 1, 60);
        // The first slide has to end before recording starts, otherwise its frames would be among
        // the recorded areas.
        EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
        pump(20);
        // The highest row the chart draws anything in, at rest.
        const QImage image = chart->grab().toImage();
        // Starts at the height of the image, which stands for no row found. The loop over the rows
        // ends as soon as it is replaced.
        int topmost = image.height();
        for (int y = 0; y < image.height() && topmost == image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0)) {
                    // Turns an image row into a widget row, as the picture may have more pixels
                    // than the widget on a dense screen. Row 90 of an image twice as wide as the
                    // chart becomes 45.
                    topmost = y * chart->width() / image.width();
                    break;
                }
        ASSERT_LT(topmost, image.height());

        PaintedRects painted;
        // Installed after the grab above, whose own painting must not be recorded.
        chart->installEventFilter(&painted);
        values.push_back(c.newest);
        chart->update(values, 2, QColor(Qt::red), 1.0, 0, 1, 60);
        pump(1200);
        EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
        chart->removeEventFilter(&painted);
        ASSERT_GE(painted.rects.size(), 2u) << "the new sample's paint and at least the frame it comes to rest in";
        // The first paint shows the new sample whole; the frames after it, the band.
        for (std::size_t i = 1; i < painted.rects.size(); ++i) {
            const QRect &rect = painted.rects[i];
            EXPECT_LE(rect.top(), topmost);
            EXPECT_EQ(rect.bottom(), chart->height() - 1);
            EXPECT_EQ(rect.width(), chart->width());
            // At a height of 200 the area must start no higher than 160 for the flat line and 80
            // for the one that rises to the middle. The 20 pixels are allowance for the dot and
            // its halo.
            EXPECT_GE(rect.top(), chart->height() * (1 - c.newest) - 20) << "the space above the line is left alone";
        }
    }
}

// Saves a light and a dark picture for someone to look at. The test itself checks no more than
// that there is a picture and that it can be written.
TEST(LiveChartDrawing, rendersTwoSeriesWithDotAndCornersForAPerson)
{
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        appearance.setOverride(dark);
        QWidget canvas;
        canvas.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&canvas);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(12);
        std::vector<double> send;
        std::vector<double> receive;
        // One sample more than a capacity of 60. The small repeating ramp on top of the sine gives
        // the line corners as well as slow waves.
        for (int i = 0; i < 61; ++i) {
            send.push_back(40 + 30 * std::sin(i / 5.0) + (i % 7) * 3);
            receive.push_back(20 + 15 * std::cos(i / 4.0));
        }
        LiveChart network;
        network.values = send;
        network.second = receive;
        network.color = DynamicColor(QColor(0, 122, 255), QColor(10, 132, 255));
        network.bottomCorners = 10;
        LiveChart cpu;
        // Seven values at a capacity of 20, so this chart is drawn part-filled, beside the full
        // one above it.
        cpu.values = {0.1, 0.3, 0.2, 0.6, 0.4, 0.9, 0.5};
        cpu.color = QColor(52, 199, 89);
        cpu.top = 1.0;
        cpu.capacity = 20;
        cpu.showsDot = true;
        for (const LiveChart *spec : {&network, &cpu}) {
            auto *view = new LiveChartView(&canvas);
            view->setFixedSize(420, 110);
            column->addWidget(view);
            spec->apply(*view);
        }
        // Two charts of 420 by 110 with 12 around and between them: 420 + 24 = 444, and 220 + 36 =
        // 256.
        canvas.resize(444, 256);
        // The canvas is never shown, so the layout is made to place the charts now, before the
        // picture is taken.
        column->activate();
        const QImage image = canvas.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + (dark ? "/live-chart-dark.png" : "/live-chart-light.png")));
    }
    appearance.setOverride(before);
}

// A chart fed sample by sample extends its last pictures at the ends instead of drawing them again; at rest it must
// show what a chart drawn afresh shows, whatever came in between.
TEST(LiveChartDrawing, aPictureExtendedByNewSamplesMatchesOneDrawnAfresh)
{
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    appearance.setOverride(false);
    // Four pixels a sample, so the extended picture lands on the same pixels as a fresh one.
    QSize size(59 * 4, 70);
    LiveChart spec;
    spec.color = DynamicColor(QColor(220, 30, 30), QColor(30, 90, 230));
    spec.top = 1;
    spec.lineWidth = 1.3;
    spec.showsDot = false;
    LiveChartView kept;
    kept.resize(size);
    // A jagged series that depends on the index alone: 0, 0.37, 0.74, 0.11 and so on. It stays
    // below 1 and so fits the fixed top.
    auto sample = [](int i) { return std::fmod(i * 0.37, 1.0); };
    int next = 0;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // The values are never trimmed here. The series outgrows the capacity, and the chart
            // has to pick the newest ones itself.
            spec.values.push_back(sample(next++));
            ++spec.stamp;
            spec.apply(kept);
        }
    };
    // Draws the same spec in a new chart, which has no earlier picture to extend, and compares the
    // two pixel by pixel. The largest difference in a channel may be 1, which allows for rounding
    // but not for a shifted or doubled line. Grabbing also makes the kept chart draw, so each call
    // fixes the picture that the next samples extend.
    auto matches = [&](const char *what) {
        SCOPED_TRACE(what);
        LiveChartView fresh;
        fresh.resize(size);
        spec.apply(fresh);
        const QImage ours = kept.grab().toImage();
        const QImage theirs = fresh.grab().toImage();
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 1);
    };

    add(3);
    matches("three samples");
    const int whole = kept.wholeDrawings();
    // Starting from three samples, seventy more pass the point at which the chart is full, so both
    // the growing line and the moving one are compared at each sample.
    for (int i = 0; i < 70; ++i) {
        add(1);
        matches("one more sample, growing and then sliding");
    }
    // A chart that drew its whole series for each sample would come to about seventy. Some whole
    // drawings are allowed, but fewer than ten.
    EXPECT_LT(kept.wholeDrawings() - whole, 10) << "new samples extend the pictures";
    // Three samples come in with no grab between them, so the old picture is behind by more than
    // one step when it is extended.
    add(3);
    matches("three samples between two drawings");

    struct Change {
        const char *what;
        std::function<void()> make;
    };
    // Each entry makes the pictures drawn so far unusable in its own way. They are applied in turn
    // and not undone, so later ones act on the dark colour, the new scale and the thicker line.
    // The stamp isn't raised, so the chart has to notice the change by itself.
    const Change changes[] = {
        {"a value already drawn changes", [&] { spec.values[spec.values.size() - 10] += 0.5; }},
        {"the appearance changes the colour", [&] { appearance.setOverride(true); }},
        {"a new scale", [&] { spec.top = 2; }},
        {"a thicker line", [&] { spec.lineWidth = 2; }},
        {"a new size", [&] { size = QSize(59 * 3, 50); }},
        {"the series is cut short", [&] { spec.values.erase(spec.values.begin() + 30, spec.values.end()); }},
    };
    for (const Change &change : changes) {
        const int drawn = kept.wholeDrawings();
        change.make();
        QApplication::processEvents();
        kept.resize(size);
        spec.apply(kept);
        matches(change.what);
        // The count has to rise: extending the old picture would keep outdated parts in view.
        EXPECT_GT(kept.wholeDrawings(), drawn) << change.what;
        // One more sample after the change shows that the new picture can be carried on from.
        add(1);
        matches(change.what);
    }
    appearance.setOverride(before);
}

TEST(LiveChartDrawing, aHiddenChartLetsItsPicturesGoAndDrawsTheSameWhenShownAgain)
{
    ShownChart shown({220, 100});
    LiveChartView *chart = shown.chart;
    std::vector<double> values{1, 3, 2, 5, 4, 2, 3};
    chart->update(values, 1, QColor(Qt::red), {}, 0, 0.5, 60);
    // Waits for the slide to end and for pictures to exist. Otherwise the comparison below might
    // catch a moving chart, and the zero after hiding would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !chart->isAnimating() && chart->pictureBytes() > 0; }));
    const QImage before = chart->grab().toImage();

    shown.window.hide();
    QApplication::processEvents();
    EXPECT_EQ(chart->pictureBytes(), 0);

    shown.window.show();
    QApplication::processEvents();
    // No update comes in between, so the chart must redraw from the values it kept. The match is
    // exact, without tolerance.
    EXPECT_EQ(chart->grab().toImage(), before);
    EXPECT_GT(chart->pictureBytes(), 0);
    // And a new sample after that still extends what was drawn again.
    values.push_back(6);
    chart->update(values, 2, QColor(Qt::red), {}, 0, 0.5, 60);
    EXPECT_TRUE(test::waitUntil([&] { return !chart->isAnimating(); }));
    EXPECT_GT(chart->pictureBytes(), 0);
}

// A chart on a backdrop draws the ground a parent would otherwise draw under it: it must show exactly what a clear
// chart shows over that parent, and its frames must leave the parent unpainted.
TEST(LiveChartDrawing, aChartOnABackdropLooksAsOverThatGroundAndRepaintsNothingBeneath)
{
    // What the widget under a clear chart paints: the fill, and the hairlines across the top, middle and bottom.
    struct Ground : QWidget {
        // Set for each case, so that the ground and the backdrop agree on whether there are
        // hairlines.
        bool rules = true;
        int paints = 0;
        void paintEvent(QPaintEvent *) override
        {
            ++paints;
            QPainter painter(this);
            painter.fillRect(rect(), QColor(250, 250, 240));
            const qreal w = width();
            // The height of the chart, not of this widget, which is 120 high. The hairlines lie at
            // 0, 49.75 and 99.5, each half a pixel thick, where the chart's own backdrop is to
            // draw them.
            const qreal h = 100;
            if (rules)
                for (const qreal y : {0.0, (h - 0.5) / 2, h - 0.5})
                    painter.fillRect(QRectF(0, y, w, 0.5), QColor(0, 0, 0, 40));
        }
    };
    LiveChartView::Backdrop backdrop{QColor(250, 250, 240), QColor(0, 0, 0, 40)};
    LiveChart spec;
    spec.color = QColor(30, 90, 230);
    spec.top = 1;
    // Sixty-one values between 0.05 and 0.95, inside the fixed top of 1.
    for (int i = 0; i < 61; ++i)
        spec.values.push_back(0.5 + 0.45 * std::sin(i / 4.0));
    struct Case {
        const char *name;
        double corners;
        std::optional<std::vector<double>> second;
        bool rules;
    };
    const Case cases[] = {
        {"one line", 0, {}, true},
        {"two lines", 0, std::vector<double>(61, 0.3), true},
        {"rounded bottom corners", 8, {}, true},
        {"no hairlines", 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spec.bottomCorners = c.corners;
        spec.second = c.second;
        backdrop.rule = c.rules ? std::optional(DynamicColor(QColor(0, 0, 0, 40))) : std::nullopt;
        // Builds the same chart on the given ground, with or without its own backdrop. That choice
        // is the one difference between the two pictures compared below.
        auto chartOn = [&](Ground &ground, bool ownGround) {
            ground.rules = c.rules;
            ground.resize(300, 120);
            auto *chart = new LiveChartView(&ground);
            chart->setGeometry(0, 0, 300, 100);
            if (ownGround)
                chart->setBackdrop(backdrop);
            spec.apply(*chart);
            return chart;
        };
        Ground clearGround;
        Ground ownGround;
        chartOn(clearGround, false);
        const LiveChartView *chart = chartOn(ownGround, true);
        // Compares the whole widget with the strip below the chart included, so drawing outside
        // the chart's area would show up too.
        EXPECT_EQ(ownGround.grab().toImage(), clearGround.grab().toImage());
        // The attribute tells Qt that the widget fills its whole area, so what lies beneath
        // needn't be painted. With rounded corners that would be untrue, and the ground in the
        // corners would be missing.
        EXPECT_EQ(chart->testAttribute(Qt::WA_OpaquePaintEvent), c.corners <= 0)
            << "opaque unless the corners show the ground";
    }

    // A slide's frames: the ground under a chart that draws its own is left alone.
    for (const bool ownGround : {false, true}) {
        SCOPED_TRACE(ownGround ? "backdrop" : "clear");
        Ground ground;
        ground.resize(300, 120);
        auto *chart = new LiveChartView(&ground);
        chart->setGeometry(0, 0, 300, 100);
        if (ownGround)
            chart->setBackdrop(backdrop);
        // The spec still carries the settings of the last case above, so corners and second line
        // are cleared before it is used again.
        spec.bottomCorners = 0;
        spec.second.reset();
        spec.apply(*chart);
        ground.show();
        // The first show paints the ground in either case. The counts are read once that is over
        // and the first slide has come to rest.
        ASSERT_TRUE(test::waitUntil([&] { return ground.paints > 0 && !LiveChartView::frameClockRunning(); }));
        const int groundBefore = ground.paints;
        const int chartBefore = chart->paintCount();
        spec.values.push_back(0.9);
        // Without a new stamp the added value would be drawn in place, with no slide and no frames
        // to count.
        ++spec.stamp;
        spec.apply(*chart);
        ASSERT_TRUE(chart->isAnimating());
        EXPECT_TRUE(test::waitUntil([] { return !LiveChartView::frameClockRunning(); }));
        EXPECT_GE(chart->paintCount() - chartBefore, 2);
        // The clear chart is the control: its frames do repaint the ground, so an unchanged count
        // with the backdrop comes from the backdrop and not from a lack of frames.
        if (ownGround)
            EXPECT_EQ(ground.paints, groundBefore);
        else
            EXPECT_GT(ground.paints, groundBefore);
    }
}
