/*
 * Puts a `NoticeBar` on screen and checks its buttons, label, symbol and fade through the real
 * child widgets. The constructor takes the text, the main button's title, a symbol name, a dismiss
 * callback and an action callback, in that order. Most tests go through `buttonsInOrder()`, which
 * has to run before positions are compared or buttons clicked, because it sizes and shows the bar.
 */
#include "ui/kit/NoticeBar.h"
#include "ui/kit/SymbolView.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace corvint;

namespace {

// The bar's buttons from left to right, once laid out.
std::vector<QPushButton *> buttonsInOrder(NoticeBar &bar)
{
    // The height follows from the width, as the text may wrap. Showing the bar activates its
    // layout; before that the x positions used for sorting mean nothing.
    bar.resize(700, bar.heightForWidth(700));
    bar.show();
    auto list = bar.findChildren<QPushButton *>();
    std::vector<QPushButton *> buttons(list.begin(), list.end());
    // `findChildren` follows the object tree, not the screen, so the left-to-right order has to
    // come from x.
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    return buttons;
}

const QString kLongText = QStringLiteral(
    "Items you turned off in your desktop's startup settings can still show as on here. With access to the "
    "system's records, Corvint reads them exactly, and nothing else changes when you allow it.");

} // namespace

TEST(NoticeBar, buttonsWithAndWithoutDismiss)
{
    // A null dismiss callback leaves out the "Not Now" button, so the main button stands alone.
    NoticeBar withoutDismiss("Text", "Show Login Apps", "info.circle", nullptr, [] {});
    auto one = buttonsInOrder(withoutDismiss);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->text(), "Show Login Apps");

    NoticeBar withDismiss(
        "Text", "Open Settings", "info.circle", [] {}, [] {});
    auto two = buttonsInOrder(withDismiss);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->text(), "Not Now");
    EXPECT_EQ(two[1]->text(), "Open Settings");
    EXPECT_GT(two[0]->x(), withDismiss.label()->geometry().right());
}

TEST(NoticeBar, mainButtonRunsTheAction)
{
    int actions = 0;
    int dismissals = 0;
    NoticeBar bar(
        "Text", "Open", "info.circle", [&] { ++dismissals; }, [&] { ++actions; });
    // The main button is the rightmost, hence `back()`; the dismiss button is at `front()`.
    QTest::mouseClick(buttonsInOrder(bar).back(), Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(bar.isVisible());
}

TEST(NoticeBar, anUnknownSymbolKeepsItsPlace)
{
    NoticeBar known("Text", "Open", "info.circle", nullptr, [] {});
    NoticeBar unknown("Text", "Open", "no.such.symbol", nullptr, [] {});
    // Called only to lay the bars out; the returned buttons aren't needed.
    buttonsInOrder(known);
    buttonsInOrder(unknown);
    auto *image = unknown.findChild<SymbolView *>();
    ASSERT_NE(image, nullptr);
    // An unknown name still gets a view of the same size, so the label starts at the same x and
    // notices line up.
    EXPECT_EQ(image->size(), known.findChild<SymbolView *>()->size());
    EXPECT_EQ(unknown.label()->x(), known.label()->x());
    EXPECT_EQ(unknown.label()->text(), "Text");
}

TEST(NoticeBar, notNowDismissesAtOnceAndFadesOut)
{
    int dismissals = 0;
    NoticeBar bar(
        "Text", "Open", "info.circle", [&] { ++dismissals; }, [] {});
    QPushButton *notNow = buttonsInOrder(bar).front();
    QTest::mouseClick(notNow, Qt::LeftButton);
    EXPECT_EQ(dismissals, 1) << "dismiss is called without waiting for the fade";
    EXPECT_TRUE(bar.isVisible());

    auto *fade = bar.findChild<QPropertyAnimation *>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 200);
    QTest::mouseClick(notNow, Qt::LeftButton);
    EXPECT_EQ(dismissals, 1) << "a second press while fading does nothing";

    // The fade is moved by hand instead of waiting: at 100 of 200 ms the bar is still shown, and
    // reaching 200 ends the animation and hides it.
    fade->setCurrentTime(100);
    EXPECT_TRUE(bar.isVisible());
    fade->setCurrentTime(200);
    EXPECT_FALSE(bar.isVisible());
}

TEST(NoticeBar, aLongTextWrapsAndTheBarGrows)
{
    NoticeBar shortBar(
        "Short notice.", "Open Settings", "info.circle", [] {}, [] {});
    NoticeBar longBar(
        kLongText, "Open Settings", "info.circle", [] {}, [] {});
    // At the same width of 400 only the text differs, so the extra height comes from wrapping.
    EXPECT_GT(longBar.heightForWidth(400), shortBar.heightForWidth(400));

    longBar.resize(400, longBar.heightForWidth(400));
    longBar.show();
    for (auto *button : longBar.findChildren<QPushButton *>()) {
        // The long text must not squeeze the buttons below the width their titles ask for, nor
        // push them past the bar's right edge.
        EXPECT_EQ(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), longBar.width()) << button->text().toStdString();
    }
    EXPECT_GT(longBar.label()->height(), 2 * longBar.label()->fontMetrics().height());
}
