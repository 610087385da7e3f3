/*
 * Builds toast views from small hand-made toasts and checks what the user would see: the button,
 * the wrapped text, the symbol's colour and its bounce. Each view gets a toast and a dismiss
 * callback, so no surrounding window is needed. Tests that click or read isVisible() call show()
 * first, because a child of an unshown window does not count as visible.
 */
#include "ui/shell/ToastView.h"
#include "ui/kit/DS.h"
#include "ui/kit/SymbolView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Every call draws a new id, so two toasts made here are different toasts even with equal text. To
// update the same toast, copy an existing one instead.
Toast makeToast(const QString &text, std::optional<QString> actionTitle = std::nullopt,
                std::function<void()> action = {})
{
    return Toast{QUuid::createUuid(), "leaf.fill", Toast::Tone::good, text, std::move(actionTitle), std::move(action)};
}

QPushButton *buttonOf(ToastView &view)
{
    return view.findChild<QPushButton *>();
}

QLabel *textOf(ToastView &view)
{
    return view.findChild<QLabel *>();
}

} // namespace

TEST(ToastView, aButtonOnlyWithBothATitleAndAnAction)
{
    // All four pairings of title and action. The button exists in each of them; only its
    // visibility differs.
    struct Case {
        std::optional<QString> title;
        bool hasAction;
        bool button;
    };
    const Case cases[] = {{QStringLiteral("Undo"), true, true},
                          {QStringLiteral("Undo"), false, false},
                          {std::nullopt, true, false},
                          {std::nullopt, false, false}};
    for (const auto &c : cases) {
        ToastView view(makeToast("Done.", c.title, c.hasAction ? std::function<void()>([] {}) : nullptr), [] {});
        view.show();
        ASSERT_NE(buttonOf(view), nullptr);
        EXPECT_EQ(buttonOf(view)->isVisible(), c.button) << c.title.value_or("-").toStdString() << c.hasAction;
        if (c.button) {
            EXPECT_EQ(buttonOf(view)->text(), *c.title);
        }
    }
}

TEST(ToastView, theButtonRunsTheActionThenDismisses)
{
    // Both callbacks append to one list, so the comparison checks their order and that each ran
    // exactly once.
    std::vector<std::string> calls;
    ToastView view(makeToast("Asked Mail to quit.", QStringLiteral("Force Quit"), [&] { calls.push_back("action"); }),
                   [&] { calls.push_back("dismiss"); });
    view.show();
    QTest::mouseClick(buttonOf(view), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"action", "dismiss"}));
}

TEST(ToastView, anActionThatShowsTheNextToastStillDismisses)
{
    int dismissals = 0;
    // The action needs the view that is still being constructed from it, so it goes through a
    // pointer. That is set before the click, the first moment the action can run.
    ToastView *viewPtr = nullptr;
    ToastView view(makeToast("Mail runs in Efficiency Mode.", QStringLiteral("Undo"),
                             [&] { viewPtr->setToast(makeToast("Mail runs at full speed again.")); }),
                   [&] { ++dismissals; });
    viewPtr = &view;
    view.show();
    QTest::mouseClick(buttonOf(view), Qt::LeftButton);
    // The replacement has no title and no action, which hides the button. The dismissal still
    // counts once although the toast changed in the middle of the click.
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(textOf(view)->text(), "Mail runs at full speed again.");
    EXPECT_FALSE(buttonOf(view)->isVisible());
}

TEST(ToastView, longTextWrapsWithinTheMaximumWidth)
{
    const QString text = QStringLiteral(
        "Couldn't end the selected processes: the system refused to signal some of them, and asking for an "
        "administrator password was cancelled, so nothing else was tried and every process is still running.");
    ToastView view(makeToast(text, QStringLiteral("Retry"), [] {}), [] {});
    const QSize size = view.sizeHint();
    EXPECT_LE(size.width(), 560);
    view.resize(size);
    view.show();
    EXPECT_LE(view.width(), 560);
    QLabel *label = textOf(view);
    EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing()) << "the text wraps onto more lines";
    // Measured at the width the label really got, so text cut off at the bottom would fail here.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "and gets the height it needs";

    ToastView shortView(makeToast("Done."), [] {});
    EXPECT_LT(shortView.sizeHint().width(), 200) << "a short toast is only as wide as its text";
}

TEST(ToastView, markupIsShownAsText)
{
    ToastView view(makeToast("<b>x</b>"), [] {});
    EXPECT_EQ(textOf(view)->text(), "<b>x</b>");
    EXPECT_EQ(textOf(view)->textFormat(), Qt::PlainText);
}

TEST(ToastView, aNewToastBouncesItsSymbol)
{
    ToastView view(makeToast("First"), [] {});
    auto *bounce = view.findChild<QVariantAnimation *>();
    auto *symbol = view.findChild<SymbolView *>();
    ASSERT_TRUE(bounce && symbol);
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Running);
    // Jumping to the end finishes the animation at once, with no waiting for real time.
    bounce->setCurrentTime(bounce->duration());
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Stopped);

    // The copy keeps its id, and the id decides whether a toast is new, not its text.
    Toast same = view.toast();
    same.text = "First, updated";
    view.setToast(same);
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Stopped) << "the same toast does not bounce again";

    view.setToast(makeToast("Second"));
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Running);
}

TEST(ToastView, theToneColoursTheSymbol)
{
    Toast toast = makeToast("Editor is in Efficiency Mode.");
    ToastView good(toast, [] {});
    // Changed after the first view was built, which must keep its own colour.
    toast.tone = Toast::Tone::secondary;
    ToastView secondary(toast, [] {});
    EXPECT_EQ(good.findChild<SymbolView *>()->resolvedColor(), DS::good().resolve(&good));
    EXPECT_EQ(secondary.findChild<SymbolView *>()->resolvedColor(), DynamicColor::secondaryLabel().resolve(&secondary));
}
