/*
 * Drives a tray item's controller through fakes: a tray host that counts what is asked and set, a
 * sampler that hands over snapshots on demand and logs its start and stop calls, and a clock moved
 * by hand. Snapshots go in through the sampler and come out as tooltip text and icon redraws,
 * while presses on the fake tray open and close a panel and change the level of sampling. The
 * controller and the model share the panel's open flag, so many checks look at both sides and at
 * the sampler's log. Time matters in two places, the periodic tray check and the short pause after
 * the panel closes, and tests step the clock past them on purpose. The last two tests need no
 * controller and check the panel's geometry and its corner mask as plain functions.
 */
#include "support/FakeTray.h"
#include "support/ModelFixture.h"

#include "core/UITiming.h"
#include "model/LiveFeed.h"
#include "platform/SettingsKeys.h"
#include "ui/tray/MenuBarController.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/MenuRow.h"

#include <QApplication>
#include <QKeyEvent>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;
using Detail = SamplerControl::Detail;
using Activation = TrayIcon::Activation;

namespace {

// Builds one snapshot with no processes. The three memory parts add up to exactly used because the
// last one takes the remainder of the integer divisions: 610 gives 305, 152 and 153. The first two
// together can't exceed used, so the unsigned subtraction doesn't wrap, even for used = 1, which
// gives 0, 0 and 1.
Snapshot tick(Date time, double cpu, std::uint64_t used, std::uint64_t total)
{
    SystemStats system;
    system.cpu.total = cpu;
    system.memory.total = total;
    // Spread over every part of used memory, as the Performance page counts it.
    system.memory.app = used / 2;
    system.memory.wired = used / 4;
    system.memory.compressed = used - system.memory.app - system.memory.wired;
    return Snapshot(time, 1.0, {}, {}, system);
}

// The controller isn't built in the constructor, so that a test can first write settings or take
// the tray host away and then call make().
struct MenuBarControllerTest : ModelFixture {
    // Call it once per test. The connection has no receiver object and lasts as long as the model,
    // so a second call would make each applied setting run apply() twice.
    MenuBarController &make()
    {
        AppModel &m = makeModel();
        controller = std::make_unique<MenuBarController>(m, host.tray());
        m.setTrayItem(controller.get());
        // The lambda reads the controller member when the signal fires instead of capturing
        // today's object, so the connection still reaches the right one after a test swaps the
        // controller.
        QObject::connect(&m, &AppModel::menuBarSettingApplied, [this] { controller->apply(); });
        // The item appears here, if the settings and the host allow it; constructing the
        // controller is not enough.
        controller->apply();
        return *controller;
    }

    // Needs an item to exist, since the pointer is dereferenced unchecked. Ask again after the
    // item has been removed and made anew, as a kept reference would belong to the old one.
    FakeTray &tray() const { return *host.current(); }

    // Declared before the controller so that it is destroyed after it: the controller works on
    // this host's tray until its own end. The model sits in the base class and outlives both.
    FakeTrayHost host;
    std::unique_ptr<MenuBarController> controller;
};

} // namespace

TEST_F(MenuBarControllerTest, withTheItemOffATickOnlyRecordsItsTime)
{
    // Has to come before make(), which builds the model that reads the settings.
    writeSettings(R"({"menuBar": false})");
    MenuBarController &c = make();
    EXPECT_TRUE(host.made.empty());
    EXPECT_FALSE(c.isShowing());
    // The timing switch is static and outlives this test, so it is turned off again at the end.
    // The checks in between are EXPECT, which carry on after a failure and let that line run.
    UITiming::setOn(true);
    sampler->deliver(tick(100, 0.5, 1, 2));
    EXPECT_GT(UITiming::total("menubar.render"), 0);
    EXPECT_TRUE(host.made.empty());
    UITiming::setOn(false);
}

TEST_F(MenuBarControllerTest, readoutAndTooltipAreSetOnlyWhenTheyChange)
{
    make();
    ASSERT_EQ(host.made.size(), 1u);
    EXPECT_TRUE(tray().visible);
    EXPECT_EQ(tray().iconsSet, 1);
    EXPECT_FALSE(tray().icon.isNull());
    // The first text is written before any snapshot has arrived, with both figures at zero.
    EXPECT_EQ(tray().toolTips, (std::vector<QString>{"Corvint: CPU 0%, memory 0%"}));

    sampler->deliver(tick(100, 0.034, 610, 1000));
    EXPECT_EQ(tray().toolTips.back(), "Corvint: CPU 3.4%, memory 61%");
    EXPECT_EQ(tray().iconsSet, 2) << "the digits changed from 0 to 3";
    sampler->deliver(tick(101, 0.034, 610, 1000));
    EXPECT_EQ(tray().toolTips.size(), 2u) << "the same text is not written again";
    EXPECT_EQ(tray().iconsSet, 2) << "a 3.4% bar is still a stub at every size";

    // With a total of 0 the share can't be computed as used / total, so it reads as 0, while the
    // CPU figure is unaffected.
    sampler->deliver(tick(102, 0.034, 610, 0));
    EXPECT_EQ(tray().toolTips.back(), "Corvint: CPU 3.4%, memory 0%") << "no memory total";
    sampler->deliver(tick(103, 0.2, 5000, 1000));
    EXPECT_EQ(tray().toolTips.back(), "Corvint: CPU 20%, memory 100%") << "memory capped at 1";
}

TEST_F(MenuBarControllerTest, theSizeTheTrayDrawsTheItemAtJoinsTheReadoutWithoutAskingTheDisplay)
{
    MenuBarController &c = make();
    sampler->deliver(tick(100, 0.034, 610, 1000));
    const int icons = tray().iconsSet;
    for (int i = 1; i <= 3; ++i) {
        // Three steps of 2 s pass the 5 s interval of the tray check, so the loop covers a tick
        // that carries a check as well as plain ones.
        clock.advance(2s);
        sampler->deliver(tick(100 + i, 0.034, 610, 1000));
    }
    c.checkTray();
    EXPECT_EQ(tray().placeAsks, 0) << "neither ticks nor tray checks make a round trip to the display server";
    EXPECT_EQ(tray().iconsSet, icons);

    (void)tray().icon.pixmap(QSize(30, 30)); // the tray gave the item a size no standard image has
    sampler->deliver(tick(104, 0.034, 610, 1000));
    EXPECT_EQ(tray().iconsSet, icons + 1) << "the same figures, drawn again for the new size";
    (void)tray().icon.pixmap(QSize(30, 30));
    sampler->deliver(tick(105, 0.034, 610, 1000));
    EXPECT_EQ(tray().iconsSet, icons + 1) << "drawn at that size already";
}

TEST_F(MenuBarControllerTest, theTrayCheckRidesOnATickFiveSecondsAfterTheLastOne)
{
    MenuBarController &c = make();
    // Making the item already asks the host, so later counts are compared with this baseline and
    // not with zero.
    const int asks = host.availabilityAsks;
    for (int i = 1; i <= 4; ++i) {
        // The interval is measured on this clock. The snapshot's own time also rises by one each
        // round but doesn't decide when a check is due.
        clock.advance(1s);
        sampler->deliver(tick(100 + i, 0.034, 610, 1000));
    }
    EXPECT_EQ(host.availabilityAsks, asks) << "4 s since the item was made";
    clock.advance(1s);
    sampler->deliver(tick(105, 0.034, 610, 1000));
    EXPECT_EQ(host.availabilityAsks, asks + 1) << "5 s: the tick checks";
    clock.advance(1s);
    sampler->deliver(tick(106, 0.034, 610, 1000));
    EXPECT_EQ(host.availabilityAsks, asks + 1) << "counted again from that check";

    host.available = false; // the tray host went away
    clock.advance(3s);
    sampler->deliver(tick(107, 0.034, 610, 1000));
    EXPECT_TRUE(c.isShowing()) << "4 s since the last check";
    clock.advance(1s);
    sampler->deliver(tick(108, 0.034, 610, 1000));
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(sampler->calls.back(), FakeSampler::stopped()) << "sampling follows the item";
}

TEST_F(MenuBarControllerTest, aStyleChangeRedrawsTheSameItem)
{
    make();
    model->setMenuBarStyle(MenuBarStyle::cpuMemory);
    model->setMenuBarStyle(MenuBarStyle::icon);
    EXPECT_EQ(host.made.size(), 1u);
    EXPECT_EQ(host.destroyed, 0);
    // One drawing when the item was made and one for each of the two style changes.
    EXPECT_EQ(tray().iconsSet, 3);
}

TEST_F(MenuBarControllerTest, turningOffClosesTheOpenPanelFirstAndOnAgainReusesIt)
{
    MenuBarController &c = make();
    tray().press(Activation::trigger, {50, 5});
    MenuPanel *panel = c.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(model->menuPanelOpen());

    // Both start as true, so the checks below also fail if the callback never runs.
    bool visibleAtRemoval = true;
    bool openAtRemoval = true;
    // Runs while the item is being removed, which is the one moment that shows the order: looking
    // after setMenuBarEnabled returns would find the panel closed either way.
    host.onDestroy = [&] {
        visibleAtRemoval = panel->isVisible();
        openAtRemoval = model->menuPanelOpen();
    };
    sampler->calls.clear();
    model->setMenuBarEnabled(false);
    EXPECT_EQ(host.destroyed, 1);
    EXPECT_FALSE(visibleAtRemoval) << "the panel closes before the item goes";
    EXPECT_FALSE(openAtRemoval) << "with its close callback";
    EXPECT_FALSE(c.feed().isActive());
    EXPECT_FALSE(c.isHighlighted());
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(sampler->calls.back(), FakeSampler::stopped()) << "window hidden, no item, no panel";

    // The callback refers to locals of this test. The second item is removed when the fixture is
    // torn down, after those locals are gone, so it must be unhooked first.
    host.onDestroy = nullptr;
    model->setMenuBarEnabled(true);
    ASSERT_EQ(host.made.size(), 2u) << "a new item";
    // Steps past the 0.3 s after a close in which a press is ignored; without it the next press
    // would open nothing.
    clock.advance(1s);
    tray().press(Activation::context, {50, 5});
    EXPECT_EQ(c.panel(), panel) << "the same panel";
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(MenuBarControllerTest, withoutATrayTheItemCountsAsOffUntilOneAppears)
{
    host.available = false;
    MenuBarController &c = make();
    EXPECT_FALSE(c.isShowing());
    EXPECT_TRUE(host.made.empty());
    // Drops the calls logged while the model and controller were set up, so the exact comparison
    // below sees the one made by applySampling.
    sampler->calls.clear();
    model->applySampling();
    EXPECT_EQ(sampler->calls, (std::vector{FakeSampler::stopped()})) << "nothing to sample for with the window hidden";
    // A missing host changes what is shown, not the user's choice: the setting stays on and
    // nothing is written to the store, which is why the item can come back by itself.
    EXPECT_TRUE(model->menuBarEnabled());
    EXPECT_FALSE(stored(SettingsKeys::menuBar).has_value());

    host.available = true; // a tray host started after Corvint
    sampler->calls.clear();
    c.checkTray();
    EXPECT_TRUE(c.isShowing());
    EXPECT_EQ(host.made.size(), 1u);
    EXPECT_EQ(sampler->calls, (std::vector{FakeSampler::started(1, Detail::system)}));
    c.checkTray();
    EXPECT_EQ(host.made.size(), 1u) << "no change, nothing done";

    host.available = false;
    c.checkTray();
    EXPECT_FALSE(c.isShowing());
    EXPECT_EQ(sampler->calls.back(), FakeSampler::stopped());

    // A host's answer that arrives after the question is followed at once, not at the next check.
    host.available = true;
    host.announce();
    EXPECT_TRUE(c.isShowing());
    EXPECT_EQ(host.made.size(), 2u);
    host.available = false;
    host.announce();
    EXPECT_FALSE(c.isShowing());
}

TEST_F(MenuBarControllerTest, panelOpensAndClosesWithItsBookkeepingOncePerWay)
{
    MenuBarController &c = make();
    int notices = 0;
    QObject::connect(&c.feed(), &LiveFeed::changed, [&] { ++notices; });

    // The panel is created by the first press that opens it, so the pointer is still null after an
    // ignored one.
    tray().press(Activation::other);
    EXPECT_EQ(c.panel(), nullptr) << "a double click or a middle click opens nothing";

    sampler->calls.clear();
    tray().press(Activation::trigger, {400, 3});
    ASSERT_NE(c.panel(), nullptr);
    EXPECT_TRUE(c.panel()->isVisible());
    EXPECT_TRUE(model->menuPanelOpen());
    EXPECT_TRUE(c.feed().isActive());
    EXPECT_TRUE(c.isHighlighted());
    EXPECT_EQ(notices, 1) << "the content is filled at once";
    EXPECT_EQ(sampler->calls, (std::vector{FakeSampler::started(1, Detail::full)}));

    // A second press closes it; one right after does nothing, even with the wall clock set back meanwhile.
    sampler->calls.clear();
    tray().press(Activation::trigger, {400, 3});
    EXPECT_FALSE(c.panel()->isVisible());
    EXPECT_FALSE(model->menuPanelOpen());
    EXPECT_FALSE(c.feed().isActive());
    EXPECT_FALSE(c.isHighlighted());
    EXPECT_EQ(sampler->calls, (std::vector{FakeSampler::started(1, Detail::system)}));
    clock.advance(200ms);
    tray().press(Activation::trigger, {400, 3});
    EXPECT_FALSE(c.panel()->isVisible()) << "within 0.3 s of closing";
    // An hour back on the wall clock would make the time since closing negative there. The ignored
    // press at 200 ms doesn't restart the wait either: 200 + 150 = 350 ms counts from the close,
    // whereas 150 ms from that press would still be too soon.
    clock.setWall(clock.wall() - 3600);
    clock.advance(150ms);
    tray().press(Activation::trigger, {400, 3});
    EXPECT_TRUE(c.panel()->isVisible()) << "0.35 s later by the monotonic clock";

    // Esc closes it; closing a closed panel runs nothing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the checks can follow without running an
    // event loop.
    QApplication::sendEvent(c.panel(), &escape);
    EXPECT_FALSE(c.panel()->isVisible());
    EXPECT_FALSE(model->menuPanelOpen());
    sampler->calls.clear();
    c.panel()->close();
    EXPECT_TRUE(sampler->calls.empty());

    // Already marked open by someone else: no second applySampling; the close callback then makes the one change.
    clock.advance(1s);
    model->setMenuPanelOpen(true);
    // Marking the panel open changes the sampling by itself; that call is cleared away so that the
    // log shows what the press adds.
    sampler->calls.clear();
    tray().press(Activation::trigger, {400, 3});
    EXPECT_TRUE(sampler->calls.empty());
    c.panel()->close();
    EXPECT_EQ(sampler->calls, (std::vector{FakeSampler::started(1, Detail::system)}));
    EXPECT_EQ(notices, 3) << "one notice per opening";
}

TEST_F(MenuBarControllerTest, panelOpensAtTheIconOrAtThePointer)
{
    MenuBarController &c = make();
    // No place from the tray (a StatusNotifierItem host): a 1 x 1 rectangle at the pointer.
    tray().press(Activation::trigger, {700, 10});
    ASSERT_TRUE(c.panel()->isVisible());
    const QSize size = c.panel()->size();
    EXPECT_EQ(size.width(), 340);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected point comes from placement() itself, so this checks which rectangle the
    // controller passes in; the arithmetic has its own table further down.
    EXPECT_EQ(c.panel()->pos(), MenuPanel::placement(QRect(700, 10, 1, 1), size, {{screen, screen}}, 0));
    c.panel()->close();

    clock.advance(1s);
    // Now the tray does report a place, and it wins over the pointer, which is pressed at the same
    // spot as before.
    tray().place = QRect(100, 0, 24, 24);
    tray().press(Activation::trigger, {700, 10});
    EXPECT_EQ(c.panel()->pos(), MenuPanel::placement(QRect(100, 0, 24, 24), size, {{screen, screen}}, 0));
}

TEST_F(MenuBarControllerTest, openAndSettingsRowsCloseThePanelBeforeTheyAct)
{
    MenuBarController &c = make();
    std::vector<std::string> seen;
    // Notes the panel's state at the moment of the call, so the recorded string tells whether the
    // panel had closed before the window was asked for.
    c.openMain = [&] { seen.push_back(c.panel()->isVisible() ? "main over panel" : "main"); };
    tray().press(Activation::trigger);
    EXPECT_FALSE(c.panelView()->settingsRow()->isEnabled()) << "no settings window to open";
    c.panelView()->openRow()->trigger();
    EXPECT_EQ(seen, (std::vector<std::string>{"main"}));
    EXPECT_FALSE(model->menuPanelOpen());

    // A controller whose delegate has a settings window.
    model->setTrayItem(nullptr);
    // Assigning alone would construct the new controller while the old one still exists; resetting
    // first keeps two from sharing the tray.
    controller.reset();
    controller = std::make_unique<MenuBarController>(*model, host.tray());
    model->setTrayItem(controller.get());
    // Set before the panel is opened, because the settings row is enabled according to whether
    // this callback exists.
    controller->openSettings = [&] {
        seen.push_back(controller->panel()->isVisible() ? "settings over panel" : "settings");
    };
    controller->apply();
    clock.advance(1s);
    tray().press(Activation::trigger);
    ASSERT_TRUE(controller->panelView()->settingsRow()->isEnabled());
    controller->panelView()->settingsRow()->trigger();
    EXPECT_EQ(seen.back(), "settings");
}

TEST_F(MenuBarControllerTest, showingAProcessInTheWindowClosesThePanel)
{
    MenuBarController &c = make();
    tray().press(Activation::trigger);
    ASSERT_TRUE(c.panel()->isVisible());
    model->showDetails(42);
    EXPECT_FALSE(c.panel()->isVisible());
    EXPECT_FALSE(model->menuPanelOpen());
    EXPECT_EQ(model->pendingDetailsPid, 42);
}

TEST(MenuPanelPlacement, centredOnTheIconAndKeptInsideTheScreen)
{
    // Each screen is its full frame followed by the part that bars leave free: the left one loses
    // 24 at the top, the right one 30 at the bottom.
    const MenuPanel::Screen left{QRect(0, 0, 1600, 1000), QRect(0, 24, 1600, 976)};
    const MenuPanel::Screen right{QRect(1600, 0, 1280, 800), QRect(1600, 0, 1280, 770)};
    const QSize panel(340, 600);
    // Horizontally the panel is centred on the icon, then held 8 from the sides: 700 + 12 - 170 =
    // 542, while an icon at 1570 would give 1412 and is pulled back to 1252. Vertically it sits 5
    // from the icon, 24 + 5 = 29. A panel 990 high above an icon at 976 would start at -19 and is
    // moved to 2, so the bottom limit beats the top one. With an empty screen list the expected x
    // assumes a width of 1440.
    const struct {
        const char *what;
        QRect icon;
        QSize size;
        std::vector<MenuPanel::Screen> screens;
        QPoint expected;
    } cases[] = {
        {"centred below", QRect(700, 0, 24, 24), panel, {left}, QPoint(542, 29)},
        {"right edge ends 8 inside", QRect(1570, 0, 24, 24), panel, {left}, QPoint(1600 - 340 - 8, 29)},
        {"left edge starts 8 inside", QRect(2, 0, 24, 24), panel, {left}, QPoint(8, 29)},
        {"the screen holding the icon's middle", QRect(2860, 0, 24, 24), panel, {left, right}, QPoint(2880 - 348, 29)},
        {"wider than the frame: the right limit wins",
         QRect(700, 0, 24, 24),
         QSize(1700, 300),
         {left},
         QPoint(1600 - 1700 - 8, 29)},
        {"lower half opens above", QRect(700, 976, 24, 24), panel, {left}, QPoint(542, 976 - 5 - 600)},
        {"taller than the room: kept inside",
         QRect(700, 976, 24, 24),
         QSize(340, 990),
         {left},
         QPoint(542, 1000 - 990 - 8)},
        {"no screen", QRect(1430, 0, 10, 10), panel, {}, QPoint(1440 - 348, 15)},
        {"an icon in a top bar: 5 below it, not 8 below the bar",
         QRect(700, 0, 22, 22),
         panel,
         {left},
         QPoint(541, 27)},
        {"off every screen: the primary", QRect(-500, -500, 10, 10), panel, {left, right}, QPoint(8, 24)},
    };
    for (const auto &c : cases) {
        // Adds the case's description to a failure, which would otherwise show two points and no
        // hint of the row.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MenuPanel::placement(c.icon, c.size, c.screens, 0), c.expected);
    }
}

TEST(MenuPanelPlacement, roundedMaskCutsTheCornersOnly)
{
    // A mask bitmap uses 1 for pixels that are kept and 0 for those cut away; the mono format lets
    // pixelIndex read those bits directly.
    const QImage mask = MenuPanel::roundedMask(QSize(100, 60), 12).toImage().convertToFormat(QImage::Format_Mono);
    const auto opaque = [&](int x, int y) { return mask.pixelIndex(x, y) == 1; };
    EXPECT_TRUE(opaque(50, 30));
    EXPECT_TRUE(opaque(12, 0)) << "the top edge from the end of the corner";
    EXPECT_TRUE(opaque(0, 30));
    // The far corners are at 99 and 59 because pixels count from 0. The point (2, 2) shows that
    // the cut is an arc and not one pixel: its middle is 9.5 from the arc's centre (12, 12) on
    // both axes, about 13.4 in all, beyond the radius of 12.
    for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 59), QPoint(99, 59), QPoint(2, 2)})
        EXPECT_FALSE(opaque(corner.x(), corner.y())) << corner.x() << "," << corner.y();
}
