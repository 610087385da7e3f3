/*
 * Builds menus through `MenuBuilder` and checks the `QAction` and `QMenu` objects that come out,
 * with no menu ever opened. Items are added first and keep the pointers `item()` returns, then
 * `build()` hands over a `QMenu` that the test owns through a `unique_ptr`. Callbacks are run with
 * `trigger()` and leave their trace in captured locals, which therefore have to outlive the
 * triggering.
 */
#include "ui/kit/MenuBuilder.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>

#include <memory>

using namespace corvint;

TEST(MenuBuilder, eachItemRunsItsOwnCallbackAlsoWithSeveralBuildersAlive)
{
    std::vector<std::string> ran;
    MenuBuilder first;
    MenuBuilder second;
    QAction *a = first.item("End Task", "xmark.circle", true, false, [&] { ran.push_back("first end"); });
    QAction *b = first.item("Suspend", "pause.circle", true, false, [&] { ran.push_back("first suspend"); });
    QAction *c = second.item("End Task", "xmark.circle", true, false, [&] { ran.push_back("second end"); });
    std::unique_ptr<QMenu> menuOne(first.build());
    std::unique_ptr<QMenu> menuTwo(second.build());

    // Triggering out of creation order, and across builders, shows that an action finds its
    // callback by itself: a shared or last-added callback would give another sequence in `ran`.
    b->trigger();
    c->trigger();
    a->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"first suspend", "second end", "first end"}));
    EXPECT_EQ(menuOne->actions(), (QList<QAction *>{a, b}));
}

TEST(MenuBuilder, aDisabledItemRunsNothingEvenIfEnabledLater)
{
    int runs = 0;
    MenuBuilder builder;
    QAction *item = builder.item("Restart", "arrow.clockwise", false, false, [&] { ++runs; });
    std::unique_ptr<QMenu> menu(builder.build());
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    // `trigger()` on a disabled action does nothing in Qt anyway, so only the second trigger,
    // after enabling, shows that the callback stays out of reach for an item built disabled.
    item->setEnabled(true);
    item->trigger();
    EXPECT_EQ(runs, 0);
}

TEST(MenuBuilder, submenuItemsOutliveTheBuilders)
{
    int low = 0;
    int high = 0;
    std::unique_ptr<QMenu> menu;
    QPointer<QAction> lowItem;
    QPointer<QMenu> child;
    {
        // Both builders are gone at the end of this block, so what is triggered later can't depend
        // on them. `priority` is a reference and is used only in here.
        MenuBuilder builder;
        builder.item("Quit", "xmark.circle", true, false, [] {});
        builder.separator();
        MenuBuilder &priority = builder.submenu("Priority", QStringLiteral("dial.medium"));
        lowItem = priority.item("Low", "", true, false, [&] { ++low; });
        priority.item("High", "", true, true, [&] { ++high; });
        menu.reset(builder.build());
        // The submenu is reached through its item's parent, which ties the item's life to that
        // menu.
        child = qobject_cast<QMenu *>(lowItem->parent());
    }
    ASSERT_TRUE(lowItem);
    ASSERT_TRUE(child);
    // Three actions: Quit, the separator and the entry that opens the submenu. Low and High belong
    // to the child menu and aren't counted here.
    EXPECT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().last()->menu(), child.data());
    EXPECT_EQ(menu->actions().last()->text(), "Priority");
    EXPECT_FALSE(menu->actions().last()->icon().isNull());
    lowItem->trigger();
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 0);

    // Deleting the top menu has to take the submenu and its items along; the `QPointer`s turn null
    // when that happens.
    menu.reset();
    EXPECT_FALSE(child) << "the submenu belongs to its parent menu";
    EXPECT_FALSE(lowItem);
}

TEST(MenuBuilder, onlyItemsThatAreOnShowACheckMark)
{
    MenuBuilder builder;
    QAction *on = builder.item("Efficiency Mode", "leaf", true, true, [] {});
    QAction *off = builder.item("Suspend", "pause.circle", true, false, [] {});
    std::unique_ptr<QMenu> menu(builder.build());
    EXPECT_TRUE(on->isCheckable());
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(on->icon().isNull()) << "an image would hide the check mark";
    EXPECT_FALSE(off->isCheckable()) << "a checkable item would draw an empty box";
    EXPECT_FALSE(off->icon().isNull());
}

TEST(MenuBuilder, itemsShowTheirSymbolAndKey)
{
    MenuBuilder builder;
    // This overload takes the key sequence between the symbol and the enabled flag.
    QAction *end =
        builder.item("End Task", "xmark.circle", QKeySequence(Qt::CTRL | Qt::Key_Backspace), true, false, [] {});
    QAction *plain = builder.item("Copy", "no.such.symbol", true, false, [] {});
    std::unique_ptr<QMenu> menu(builder.build());
    EXPECT_FALSE(end->icon().isNull());
    EXPECT_EQ(end->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_TRUE(end->isShortcutVisibleInContextMenu());
    EXPECT_TRUE(plain->icon().isNull()) << "an unknown symbol leaves the item without an image";
    EXPECT_TRUE(plain->shortcut().isEmpty());
}
