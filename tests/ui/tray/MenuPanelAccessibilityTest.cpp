// The tray's panel as a screen reader reads it and as the keyboard alone uses it.
#include "support/AccessibleTree.h"
#include "support/ModelFixture.h"

#include "model/LiveFeed.h"
#include "ui/kit/RowButton.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/MenuRow.h"
#include "ui/tray/PanelTopRow.h"
#include "ui/tray/SmallTile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

using namespace corvint;
using namespace corvint::test;

namespace {

// The CPU value is a share of 1: 0.3 is read out as "30%" below.
ProcSample proc(std::int32_t pid, const QString &name, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", name, "/usr/bin/" + name, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = 1 << 20;
    return p;
}

// Builds the panel over a model with two processes and notes which actions run. The feed is made
// active before the snapshot is delivered, so the tests start with filled rows.
struct MenuPanelAccessibilityTest : ModelFixture {
    void SetUp() override
    {
        AppModel &m = makeModel();
        feed = std::make_unique<LiveFeed>(m, 1);
        MenuPanelActions actions;
        actions.openMain = [this] { ran << "open"; };
        actions.openSettings = [this] { ran << "settings"; };
        actions.quit = [this] { ran << "quit"; };
        // Handed on to the panel in the next line; the fixture keeps a plain pointer to reach the
        // rows and does not delete it.
        content = new MenuPanelView(m, *feed, actions);
        panel = std::make_unique<MenuPanel>(content);
        feed->setActive(true);
        sampler->deliver(Snapshot(1000, 1.0, {proc(11, "alpha", 0.3), proc(12, "beta", 0.1)}, {}, SystemStats{}));
    }

    // Asks the application afresh on each call, because its children change as windows show and
    // close. Without an interface for the application the list is empty.
    std::vector<QAccessibleInterface *> applicationChildren()
    {
        std::vector<QAccessibleInterface *> children;
        QAccessibleInterface *app = AccessibleTree::of(qApp);
        for (int i = 0; app && i < app->childCount(); ++i)
            children.push_back(app->child(i));
        return children;
    }

    AccessibleTree tree;
    QStringList ran;
    std::unique_ptr<LiveFeed> feed;
    MenuPanelView *content = nullptr;
    // Declared after the feed and so destroyed before it, as the content was given a reference to
    // that feed.
    std::unique_ptr<MenuPanel> panel;
};

} // namespace

TEST_F(MenuPanelAccessibilityTest, thePanelIsAnApplicationWindowWhileItShowsAndEverythingInItIsNamed)
{
    QAccessibleInterface *own = AccessibleTree::of(panel.get());
    ASSERT_NE(own, nullptr);
    // Compares interface pointers, so it is this very panel that must be found and not one with
    // the same name.
    auto listed = [&] {
        const auto children = applicationChildren();
        return std::find(children.begin(), children.end(), own) != children.end();
    };
    EXPECT_FALSE(listed()) << "hidden, it is no window of the application";
    panel->showBelow(QRect(200, 0, 24, 24));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(listed());
    QAccessibleInterface *app = AccessibleTree::of(qApp);
    // The index and the child at that index must agree, or a reader walking between siblings would
    // lose its place.
    EXPECT_EQ(app->child(app->indexOfChild(own)), own);
    EXPECT_EQ(own->parent(), app);
    EXPECT_EQ(own->role(), QAccessible::Window);
    EXPECT_EQ(own->text(QAccessible::Name), "Corvint");

    // The rows, by what they draw, as buttons; the walk from the panel down reaches them.
    const struct {
        QWidget *row;
        const char *name;
    } rows[] = {{content->openRow(), "Open Corvint"},
                {content->settingsRow(), "Settings\u2026"},
                {content->quitRow(), "Quit Corvint"}};
    const auto below = AccessibleTree::descendants(own);
    for (const auto &r : rows) {
        EXPECT_EQ(AccessibleTree::name(r.row), QString::fromUtf8(r.name));
        EXPECT_EQ(AccessibleTree::role(r.row), QAccessible::Button);
        EXPECT_NE(std::find(below.begin(), below.end(), AccessibleTree::of(r.row)), below.end()) << r.name;
    }
    // The description is the row's shortcut, and an empty text where the row has none.
    EXPECT_EQ(AccessibleTree::description(content->quitRow()), content->quitRow()->shortcut().value_or(QString()));
    for (SmallTile *tile : {content->memoryTile(), content->diskTile(), content->networkTile(), content->gpuTile()})
        EXPECT_FALSE(AccessibleTree::name(tile).isEmpty());
    EXPECT_EQ(AccessibleTree::name(content->cpuChoice()), "CPU");
    EXPECT_EQ(AccessibleTree::role(content->cpuChoice()), QAccessible::RadioButton);
    EXPECT_TRUE(AccessibleTree::state(content->cpuChoice()).checked);

    // alpha comes first with a CPU share of 0.3 against 0.1 for beta.
    PanelTopRow *first = content->topRows()[0];
    EXPECT_EQ(AccessibleTree::name(first), "alpha");
    EXPECT_EQ(AccessibleTree::description(first), "30%");
    // Opens the row's buttons without a pointer; the keyboard test gets the same through focus.
    first->setHover(true);
    EXPECT_EQ(AccessibleTree::name(first->efficiencyButton()), "Efficiency Mode");
    EXPECT_EQ(AccessibleTree::name(first->endButton()), "End");

    // Pressed through the interface as a reader presses it.
    QAccessibleActionInterface *press = AccessibleTree::of(content->settingsRow())->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    // Comparing the whole list also shows that the press ran once and set off no other action.
    EXPECT_EQ(ran, QStringList{"settings"});

    panel->close();
    EXPECT_FALSE(listed());
}

TEST_F(MenuPanelAccessibilityTest, tabAndTheArrowsReachEveryRowAndItsButtonsAndReturnRunsARow)
{
    panel->showBelow(QRect(200, 0, 24, 24));
    // Key focus belongs to the active window, so the focus checks below would fail before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    PanelTopRow *first = content->topRows()[0];
    PanelTopRow *second = content->topRows()[1];
    // The two processes delivered in SetUp fill the first two slots; the third stays empty and
    // must be passed over.
    ASSERT_TRUE(second->group());
    EXPECT_EQ(content->topRows()[2]->focusPolicy(), Qt::NoFocus) << "an empty slot is no stop";

    // Down from the panel as it opens goes to the first row; a focused row shows its buttons, and Tab goes through
    // them.
    QTest::keyClick(panel.get(), Qt::Key_Down);
    // The next keys are sent straight to this row, so going on without its focus would prove
    // nothing.
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(first->hover());
    EXPECT_TRUE(first->efficiencyButton()->isVisible());
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(first->efficiencyButton()->hasFocus());
    EXPECT_TRUE(first->hover()) << "the row stays open while one of its buttons has the focus";
    QTest::keyClick(first->efficiencyButton(), Qt::Key_Tab);
    EXPECT_TRUE(first->endButton()->hasFocus());
    // Down on a button leaves the row altogether, where Tab would go on through the focus chain.
    QTest::keyClick(first->endButton(), Qt::Key_Down);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(first->hover());

    // Starts from the second process row, so the first Down has to skip the empty slots to reach
    // the open row.
    const std::vector<QWidget *> walk{content->openRow(), content->settingsRow(), content->quitRow()};
    for (QWidget *expected : walk) {
        // The key goes to whichever widget has the focus, so the walk depends on where the focus
        // really went.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), expected) << AccessibleTree::name(expected).toStdString();
    }
    QTest::keyClick(content->quitRow(), Qt::Key_Down);
    EXPECT_TRUE(content->quitRow()->hasFocus()) << "the last row is the end";
    QTest::keyClick(content->quitRow(), Qt::Key_Up);
    ASSERT_TRUE(content->settingsRow()->hasFocus());
    EXPECT_TRUE(content->settingsRow()->hover()) << "the focused row is marked as under the pointer";
    // Return must run the row and Space must do so too; the order in the list at the end tells the
    // two presses apart.
    QTest::keyClick(content->settingsRow(), Qt::Key_Return);
    QTest::keyClick(content->settingsRow(), Qt::Key_Up);
    QTest::keyClick(content->openRow(), Qt::Key_Space);
    EXPECT_EQ(ran, (QStringList{"settings", "open"}));
}
