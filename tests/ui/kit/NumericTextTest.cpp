// A label whose figures roll: what a change keeps and rolls, and the roll itself, driven by hand.
#include "ui/kit/NumericText.h"
#include "ui/kit/UiFont.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A change is split into a common start (`head`), the differing middle (`from` and `to`) and a
// common end (`tail`). The start is matched first and the end can't use the same characters again:
// in "11 things" to "1 things" the head takes the only "1" of the new text, so `from` is "1" and
// `to` is empty.
TEST(NumericTextTest, aChangeRollsOnlyWhatDiffersBetweenWhatStays)
{
    using Change = NumericText::Change;
    const struct {
        const char *from;
        const char *to;
        Change change;
    } cases[] = {
        {"12 things", "13 things", {"1", "2", "3", " things"}},
        {"9 things", "10 things", {"", "9", "10", " things"}},
        {"10 things", "9 things", {"", "10", "9", " things"}},
        {"11 things", "1 things", {"1", "1", "", " things"}},
        {"199 of them", "200 of them", {"", "199", "200", " of them"}},
        {"Startup", "3 things", {"", "Startup", "3 things", ""}},
        {"", "5", {"", "", "5", ""}},
        {"7", "7", {"7", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const Change got = NumericText::change(c.from, c.to);
        EXPECT_EQ(got.head, c.change.head);
        EXPECT_EQ(got.from, c.change.from);
        EXPECT_EQ(got.to, c.change.to);
        EXPECT_EQ(got.tail, c.change.tail);
        // Whatever the split, head and tail around the middle must give back both full texts, with
        // nothing lost or doubled.
        EXPECT_EQ(got.head + got.to + got.tail, QString(c.to));
        EXPECT_EQ(got.head + got.from + got.tail, QString(c.from));
    }
}

TEST(NumericTextTest, rollsWhileSeenAndEndsOnTheNewTextDrawnAsItStands)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *label = new NumericText("12 things", uiFont(17, QFont::DemiBold), DynamicColor::label(), &window);
    column->addWidget(label);
    window.resize(300, 60);

    // The window hasn't been shown yet, so the roll is skipped and the new text is there at once.
    label->roll("13 things");
    EXPECT_EQ(label->text(), "13 things");
    EXPECT_FALSE(label->isRolling()) << "not seen: at once";

    window.show();
    // Taken while the label still shows "13 things", to compare with the finished "14 things".
    const QImage still = label->grab().toImage();
    label->roll("14 things");
    EXPECT_EQ(label->text(), "14 things") << "the text is the new one from the start";
    ASSERT_TRUE(label->isRolling());
    QAbstractAnimation *motion = label->animation();
    // Setting the time by hand makes the frame independent of the clock; a fifth of the duration
    // is well inside the roll.
    motion->setCurrentTime(motion->duration() / 5);
    const QImage rolling = label->grab().toImage();
    // Reaching the full duration ends the animation, so `isRolling()` turns false without an event
    // loop.
    motion->setCurrentTime(motion->duration());
    EXPECT_FALSE(label->isRolling());
    const QImage done = label->grab().toImage();
    EXPECT_NE(rolling, done) << "halfway the digits are on the move";
    EXPECT_NE(still, done);

    // The part that stays stands still: the head's columns are the same all through.
    const int headWidth = QFontMetrics(label->font()).horizontalAdvance("1") - 1;
    // One column less than the advance of "1" keeps the rolling digit's edge out of the
    // comparison, and the check makes sure that enough columns remain for it to mean something.
    ASSERT_GT(headWidth, 2);
    EXPECT_EQ(rolling.copy(0, 0, headWidth, rolling.height()), done.copy(0, 0, headWidth, done.height()));
}

} // namespace
