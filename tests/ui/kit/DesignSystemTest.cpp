/*
 * Draws the kit's small widgets and checks single pixels of their grabs, next to checks of plain
 * values such as fill lengths, font ratios and the spring's curve. Where a translucent colour lies
 * on the window, composite() works out the expected pixel and expectNear() compares it with room
 * for rounding. Hover, clicks and fades are driven by events sent directly or by moving the
 * animation's time, so those tests do not wait. The card tests need the event loop, because
 * palette changes and partial updates arrive through it.
 */
#include "support/EventLoop.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/Meter.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <limits>

using namespace corvint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// `over` drawn on `under`, as the widget's grab shows it.
QColor composite(const QColor &over, const QColor &under)
{
    // `under` counts as opaque, and so does the result: white at alpha 0.25 over black gives 0.25
    // in each channel.
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

// Allows one level per channel for rounding in blending; alpha is not compared. `what` names the
// failed check.
void expectNear(const QColor &actual, const QColor &expected, const char *what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 1) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 1) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 1) << what;
}

// Each call renders the widget anew, shown or not, so it sees the latest state. The point is in
// image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor pixelAt(QWidget &widget, QPoint point)
{
    return widget.grab().toImage().pixelColor(point);
}

} // namespace

TEST(Meter, fillGeometry)
{
    struct Case {
        double fraction;
        double length;
    };
    // For a track 100 long and 4 high: 0.001 would be 0.1 long and is raised to the height, 4.
    // Zero and less give an empty fill, while shares above 1 and NaN give the whole track.
    const Case cases[] = {{0, 0},    {-1, 0},  {-kInf, 0}, {0.001, 4}, // any positive share: at least a circle
                          {0.5, 50}, {1, 100}, {1.5, 100}, {kInf, 100}, {kNaN, 100}};
    for (const auto &c : cases) {
        const QRectF fill = meterFill(c.fraction, 100, 4);
        EXPECT_DOUBLE_EQ(fill.width(), c.length) << "fraction " << c.fraction;
        EXPECT_EQ(fill.height(), 4);
        EXPECT_EQ(fill.topLeft(), QPointF(0, 0));
    }
}

TEST(Meter, drawsTheTrackAndTheFillFromTheLeadingEdge)
{
    Meter meter(0.5, QColor(Qt::red), 6, 100);
    meter.resize(meter.sizeHint());
    const QImage image = meter.grab().toImage();
    // At half filled, x 20 lies well inside the fill and x 80 well beyond its end.
    EXPECT_EQ(image.pixelColor(20, 3), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(80, 3), QColor(Qt::red));
    meter.setFraction(0);
    EXPECT_NE(pixelAt(meter, {3, 3}), QColor(Qt::red)) << "nothing shows no fill, not even a dot";
}

TEST(ProcessIcon, tileWithoutAnImage)
{
    const auto tile = ProcessIcon::tile(20);
    // Both sizes follow the side: 20 × 0.24 is 4.8 and 20 × 0.5 is 10.
    EXPECT_DOUBLE_EQ(tile.cornerRadius, 4.8);
    EXPECT_DOUBLE_EQ(tile.symbolSize, 10);

    ProcessIcon withImage(QPixmap(), "gearshape", 20);
    withImage.resize(20, 20);
    const QColor background = withImage.palette().color(QPalette::Window);
    // The top row at middle width shows the bare tile: the rounding of 4.8 ends before x 10, and
    // the symbol is just half as high as the tile.
    expectNear(pixelAt(withImage, {10, 1}), composite(DS::track().resolve(&withImage), background), "tile");
    QPixmap image(40, 40);
    image.fill(Qt::blue);
    withImage.setImage(image);
    EXPECT_EQ(pixelAt(withImage, {10, 1}), QColor(Qt::blue)) << "an image fills the square";
}

TEST(StatusTag, kindsShowTheirMarkTextAndColours)
{
    struct Case {
        StatusTag::Kind kind;
        const char *text;
        const char *symbol;
        DynamicColor mark;
        DynamicColor text_;
    };
    const auto secondary = DynamicColor::secondaryLabel();
    const Case cases[] = {
        {StatusTag::Kind::efficient, "Efficiency Mode", "leaf.fill", DS::good(), secondary},
        {StatusTag::Kind::efficientPaused, "Efficiency Mode, paused while in use", "leaf", DS::good(), secondary},
        {StatusTag::Kind::suspended, "Suspended", "pause.circle.fill", secondary, secondary},
        {StatusTag::Kind::notResponding, "Not responding", "exclamationmark.circle.fill", DS::critical(),
         DS::critical()},
    };
    // One tag goes through all the kinds, so the first pass of the loop also covers the change
    // from spinner to symbol. It has to be shown, as children of a hidden widget never count as
    // visible.
    StatusTag tag(StatusTag::Kind::quitting);
    tag.show();
    // Looked up once and read after every setKind(), so the test relies on the tag keeping these
    // two children.
    auto *mark = tag.findChild<SymbolView *>();
    auto *spinner = tag.findChild<QWidget *>("spinner");
    ASSERT_TRUE(mark && spinner);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(mark->isVisible()) << "quitting shows a spinner and no symbol";
    EXPECT_EQ(StatusTag::text(StatusTag::Kind::quitting), "Quitting");

    for (const auto &c : cases) {
        tag.setKind(c.kind);
        EXPECT_EQ(StatusTag::text(c.kind), c.text);
        EXPECT_EQ(mark->symbol(), c.symbol);
        EXPECT_TRUE(mark->isVisible()) << c.text;
        EXPECT_FALSE(spinner->isVisible()) << c.text;
        EXPECT_EQ(mark->resolvedColor(), c.mark.resolve(&tag)) << c.text;
        EXPECT_EQ(tag.textColor(), c.text_.resolve(&tag)) << c.text;
    }
}

TEST(StatusTag, fadesOutWhenHidden)
{
    StatusTag tag(StatusTag::Kind::suspended);
    tag.show();
    tag.setShown(false);
    EXPECT_TRUE(tag.isVisible()) << "still fading";
    auto *fade = tag.findChild<QVariantAnimation *>("fade");
    ASSERT_NE(fade, nullptr);
    // Jumping to the end of the animation finishes the fade at once, without waiting for real time
    // to pass.
    fade->setCurrentTime(fade->duration());
    EXPECT_FALSE(tag.isVisible());
    tag.setShown(true);
    EXPECT_TRUE(tag.isVisible());
}

TEST(RowButton, hoverShowsTheCircleAndOnlyTheCircleTakesClicks)
{
    // Declared before the parent, which owns the button, so the counter outlives the callback that
    // refers to it.
    int clicks = 0;
    QWidget parent;
    auto *button = new RowButton(
        "xmark.circle", "Quit", DynamicColor::secondaryLabel(), [&] { ++clicks; }, &parent);
    parent.show();
    EXPECT_EQ(button->size(), QSize(24, 24));
    EXPECT_EQ(button->toolTip(), "Quit");
    const QColor window = button->palette().color(QPalette::Window);
    // Ten pixels above the centre of a circle of radius 12: inside the circle, but away from the
    // symbol in its middle.
    const QPoint insideCircle(12, 2);
    expectNear(pixelAt(*button, insideCircle), window, "clear before hover");

    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->hover());
    expectNear(pixelAt(*button, insideCircle), composite(DS::track().resolve(button), window), "track on hover");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    expectNear(pixelAt(*button, insideCircle), window, "clear after leaving");

    // The corner point is 11 away from the centre both ways, about 15.6 in all, which is more than
    // the radius of 12.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0) << "the square's corner lies outside the circle";
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(clicks, 1);
}

TEST(CardBackground, followsAnAppearanceSwitchWithoutBeingRebuilt)
{
    auto &appearance = Appearance::shared();
    // The appearance is shared by the whole process, so its override is put back at the end. The
    // checks in between do not end the test when they fail, so that line is still reached.
    const auto before = appearance.override();
    appearance.setOverride(false);
    auto *content = new QLabel("CPU");
    std::unique_ptr<CardBackground> view(card(content, 10));
    view->resize(120, 60);
    view->show();
    const QPoint middle(60, 55);
    expectNear(pixelAt(*view, middle), QColor(Qt::white), "light card");

    appearance.setOverride(true);
    QApplication::processEvents(); // widgets take the new palette from the event loop
    expectNear(pixelAt(*view, middle), QColor(40, 40, 42), "dark card");
    appearance.setOverride(before);
}

TEST(CardBackground, edgeStaysAboveContentAddedLater)
{
    CardBackground background(8);
    background.resize(100, 50);
    // Added after the card was built, so by Qt's stacking order it would lie above the card's
    // earlier children, the edge among them.
    auto *filler = new QWidget(&background);
    filler->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    filler->setPalette(red);
    filler->setGeometry(background.rect());
    background.show();
    const QColor edge = pixelAt(background, {50, 0});
    EXPECT_NE(edge, QColor(Qt::red)) << "the hairline is drawn over the content";
}

// The card's edge is drawn by a widget over the whole card: masked to the band it draws in, an update inside the
// card (a chart's frame) does not paint it, while one that reaches the edge does, and it shows the same.
TEST(CardBackground, anUpdateInsideTheCardLeavesTheEdgeUnpaintedAndTheEdgeLooksTheSame)
{
    // Counts paint events and returns false, so the watched widget still receives them and paints
    // as usual.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    };
    auto *content = new QWidget;
    std::unique_ptr<CardBackground> view(card(content, 12));
    view->resize(200, 100);
    view->show();
    // The edge is recognised as the card's child widget that is not the content.
    QWidget *edge = nullptr;
    for (QObject *child : view->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget != content)
            edge = widget;
    ASSERT_NE(edge, nullptr);
    Paints edgePaints;
    Paints contentPaints;
    edge->installEventFilter(&edgePaints);
    content->installEventFilter(&contentPaints);
    // The first showing paints both widgets; waiting for that keeps those paints out of the counts
    // taken after the reset.
    ASSERT_TRUE(test::waitUntil([&] { return contentPaints.count > 0 && edgePaints.count > 0; }));

    edgePaints.count = contentPaints.count = 0;
    content->update(QRect(40, 30, 120, 40));
    ASSERT_TRUE(test::waitUntil([&] { return contentPaints.count > 0; }));
    // Overlapping widgets of one window are painted in the same pass, so an edge touched by this
    // update would have been counted along with the content.
    EXPECT_EQ(edgePaints.count, 0) << "inside the card";

    content->update(QRect(40, 0, 120, 6));
    EXPECT_TRUE(test::waitUntil([&] { return edgePaints.count > 0; })) << "over its top edge";

    // The mask has to follow the new size: one left at 200 by 100 would cut away edge at 260 by
    // 140, and the picture would change once the mask is cleared.
    view->resize(260, 140);
    QApplication::processEvents();
    const QImage masked = view->grab().toImage();
    edge->clearMask();
    EXPECT_EQ(view->grab().toImage(), masked) << "after a resize too";
}

TEST(DS, fontsKeepTheirProportions)
{
    const QFont body = uiFont(13);
    EXPECT_DOUBLE_EQ(body.pointSizeF(), QApplication::font().pointSizeF());
    // Ratios are compared instead of sizes, so the test holds for whatever point size the
    // application's font has.
    EXPECT_NEAR(DS::vital().pointSizeF() / DS::caption().pointSizeF(), 24.0 / 11.0, 1e-9);
    EXPECT_NEAR(DS::figure().pointSizeF() / body.pointSizeF(), 12.5 / 13.0, 1e-9);
    EXPECT_EQ(DS::caption().weight(), QFont::Medium);
    EXPECT_EQ(DS::vital().weight(), QFont::DemiBold);
    for (const QFont &font : {DS::figure(), DS::vital()})
        EXPECT_TRUE(digitsShareOneAdvance(font)) << font.toString().toStdString();
}

TEST(DS, springSettlesWithASmallOvershoot)
{
    const QEasingCurve curve = DS::spring().curve();
    EXPECT_EQ(curve.valueForProgress(0), 0);
    EXPECT_EQ(curve.valueForProgress(1), 1);
    double peak = 0;
    double previous = 0;
    bool rising = true;
    for (int i = 1; i < 1000; ++i) {
        const double value = curve.valueForProgress(i / 1000.0);
        // The first fall ends the rise, and the value just before it is the peak; later, smaller
        // swings are ignored.
        if (value < previous && rising) {
            rising = false;
            peak = previous;
        }
        previous = value;
    }
    // A damping fraction of 0.86 overshoots by about half a percent, and the spring settles within its duration.
    EXPECT_GT(peak, 1.003);
    EXPECT_LT(peak, 1.008);
    // Close to 1 just before the end, so the exact 1 at full progress is no visible jump.
    EXPECT_NEAR(curve.valueForProgress(0.999), 1, 0.002);
    EXPECT_NEAR(DS::spring().durationMs(), 537, 5);
}
