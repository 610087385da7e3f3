// Folding a widget in and out: driven by hand through the spring's time, and the jumps when nothing is seen.
#include "ui/kit/FoldAnimation.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Asks for 100 by 40.
class Block : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {100, 40}; }
};

// A parent with one Block in a column and a fold on that block. The block is shown or hidden
// before the fold is made, so the fold starts out from that state.
struct Stage {
    QWidget parent;
    Block *block;
    FoldAnimation *fold;

    explicit Stage(bool startsShown)
    {
        auto *column = new QVBoxLayout(&parent);
        block = new Block(&parent);
        column->addWidget(block);
        block->setVisible(startsShown);
        fold = new FoldAnimation(block);
    }

    // Gives -1 when no opacity effect is set. Real opacities run from 0 to 1, so the two can't be
    // confused.
    double opacity() const
    {
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(block->graphicsEffect());
        return fade ? fade->opacity() : -1;
    }
    // Moves the animation to a share of its duration without waiting for real time. The duration
    // is read afresh on each call, and at(1) lands on the end, which finishes the animation within
    // the call.
    void at(double share) const
    {
        QAbstractAnimation *motion = fold->animation();
        motion->setCurrentTime(static_cast<int>(motion->duration() * share));
    }
};

TEST(FoldAnimationTest, growsInFadingTurnsAroundWhereItStandsAndEndsWithoutTrace)
{
    Stage stage(false);
    stage.parent.show();
    EXPECT_EQ(FoldAnimation::of(stage.block), stage.fold);
    EXPECT_FALSE(stage.fold->isShown());
    QSignalSpy finished(stage.fold, &FoldAnimation::finished);

    stage.fold->setShown(true, true);
    EXPECT_TRUE(stage.fold->isRunning());
    EXPECT_TRUE(stage.block->isVisible());
    // Nothing of the first frame may flash up: the block is visible at once, but with no height
    // and fully clear.
    EXPECT_EQ(stage.block->maximumHeight(), 0);
    EXPECT_EQ(stage.opacity(), 0);

    stage.at(0.25);
    const double partway = stage.fold->fraction();
    EXPECT_GT(partway, 0.05);
    EXPECT_LT(partway, 0.99);
    // Height and opacity follow the same fraction. At 0.5, the block that asks for 40 would be 20
    // high and half opaque.
    EXPECT_EQ(stage.block->maximumHeight(), std::lround(40 * partway));
    EXPECT_DOUBLE_EQ(stage.opacity(), partway);

    stage.fold->setShown(true, true);
    EXPECT_DOUBLE_EQ(stage.fold->fraction(), partway) << "asked again for where it goes: nothing changes";
    stage.fold->setShown(false, true);
    EXPECT_DOUBLE_EQ(stage.fold->fraction(), partway) << "turned around from where it stands, no jump";
    EXPECT_TRUE(stage.fold->isRunning());
    EXPECT_EQ(finished.count(), 0);

    // The fold is now on its way out, so its end hides the block. The height limit and the effect
    // must both be gone, or they would hold back the block's later layout and drawing.
    stage.at(1);
    EXPECT_FALSE(stage.fold->isRunning());
    EXPECT_TRUE(stage.block->isHidden());
    EXPECT_EQ(stage.block->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(stage.block->graphicsEffect(), nullptr);
    EXPECT_EQ(finished.count(), 1);

    // In place already, entering grows it from nothing all the same.
    stage.fold->setShown(true, false);
    ASSERT_TRUE(stage.block->isVisible());
    stage.fold->enter();
    EXPECT_EQ(stage.block->maximumHeight(), 0);
    stage.fold->finish();
    EXPECT_EQ(stage.block->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_TRUE(stage.block->isVisible());
    EXPECT_EQ(stage.fold->fraction(), 1);
}

TEST(FoldAnimationTest, jumpsToTheEndWhenNotAskedOrNotSeen)
{
    // Each way to skip the animation, in both directions: not asked for, or asked for under a
    // parent that isn't shown.
    const struct {
        bool parentShown;
        bool animated;
        bool shown;
    } cases[] = {{true, false, true}, {true, false, false}, {false, true, true}, {false, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "parent shown " << c.parentShown << ", animated " << c.animated << ", shown "
                                        << c.shown);
        // Starts in the opposite state, so that setShown has a change to make.
        Stage stage(!c.shown);
        if (c.parentShown)
            stage.parent.show();
        QSignalSpy finished(stage.fold, &FoldAnimation::finished);
        stage.fold->setShown(c.shown, c.animated);
        EXPECT_FALSE(stage.fold->isRunning());
        // isHidden looks at the block's own flag. isVisible would be false under the hidden parent
        // whatever the fold did.
        EXPECT_EQ(stage.block->isHidden(), !c.shown);
        EXPECT_EQ(stage.block->maximumHeight(), QWIDGETSIZE_MAX);
        EXPECT_EQ(stage.block->graphicsEffect(), nullptr);
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(FoldAnimationTest, aWidgetWithAnEffectOfItsOwnKeepsItAndOnlyFolds)
{
    Stage stage(true);
    stage.parent.show();
    // A widget holds one graphics effect, and setting another deletes the first. The fold
    // therefore has to leave this one in place, and its 0.6 untouched, while the height alone
    // moves.
    auto *own = new QGraphicsOpacityEffect(stage.block);
    own->setOpacity(0.6);
    stage.block->setGraphicsEffect(own);
    stage.fold->setShown(false, true);
    stage.at(0.5);
    EXPECT_EQ(stage.block->graphicsEffect(), own);
    EXPECT_DOUBLE_EQ(own->opacity(), 0.6);
    EXPECT_LT(stage.block->maximumHeight(), 40);
    stage.at(1);
    EXPECT_EQ(stage.block->graphicsEffect(), own);
    EXPECT_TRUE(stage.block->isHidden());
}

} // namespace
