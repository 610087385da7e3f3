/*
 * Feeds hand-made process samples and system figures to the tray panel and checks what its tiles,
 * rows and animations then show. The two plain tests call the ranking and the network series as
 * static functions on literal data. The fixture tests first call make(), which wires model, feed
 * and view; those about the panel's contents then push snapshots through the sampler with
 * deliver() and read the labels straight after. Animations are moved by hand with setCurrentTime,
 * so no test sleeps.
 */
#include "support/ModelFixture.h"

#include "core/Format.h"

#include "model/LiveFeed.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/NumericText.h"
#include "ui/kit/RowButton.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/SymbolView.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/MenuRow.h"
#include "ui/tray/PanelTopRow.h"
#include "ui/tray/SmallTile.h"
#include "ui/tray/Tile.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

using namespace corvint;
using namespace corvint::test;

namespace {

using Metric = MenuPanelView::TopMetric;

// The name and path come from the pid, so proc(11, 0.3, 100) is "p11" at /usr/bin/p11. cpu is a
// fraction, 0.3 reading as 30%, and memory is in bytes.
ProcSample proc(std::int32_t pid, double cpu, std::uint64_t memory)
{
    ProcSample p(pid, 1, 1000, "me", QStringLiteral("p%1").arg(pid), QStringLiteral("/usr/bin/p%1").arg(pid), pid,
                 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = memory;
    return p;
}

// The leader is also the group's one member. With app set, the group carries an AppInfo with the
// same pid and name, which is what makes a row offer Quit instead of End.
ProcessGroup group(std::int32_t pid, double cpu, std::uint64_t memory, bool app = false)
{
    const ProcSample leader = proc(pid, cpu, memory);
    std::optional<AppInfo> info;
    if (app) {
        info = AppInfo{};
        info->pid = pid;
        info->name = leader.name;
    }
    return ProcessGroup((app ? "app:" : "proc:") + QString::number(pid), ProcessSection::background, leader.name,
                        leader, info, {leader});
}

// Keeps the groups' order, so comparing the result checks the ranking as well as the choice.
std::vector<std::int32_t> pids(const std::vector<ProcessGroup> &groups)
{
    std::vector<std::int32_t> out;
    for (const ProcessGroup &g : groups)
        out.push_back(g.leader.pid);
    return out;
}

// Send comes before receive here, and both are in bytes per second although the tile shows bits.
NetworkInterfaceStats interface(const QString &name, double send, double receive)
{
    NetworkInterfaceStats n(name, name, NetworkInterfaceStats::Kind::ethernet);
    n.sendRate = send;
    n.receiveRate = receive;
    return n;
}

struct MenuPanelViewTest : ModelFixture {
    // Call this before deliver() or any use of the view. Tests that build a row of their own call
    // it too, for the model.
    MenuPanelView &make()
    {
        AppModel &m = makeModel();
        feed = std::make_unique<LiveFeed>(m, 1);
        MenuPanelActions actions;
        actions.openMain = [] {};
        actions.quit = [] {};
        view = std::make_unique<MenuPanelView>(m, *feed, actions);
        view->show();
        feed->setActive(true);
        return *view;
    }

    // The expectations read the widgets right after this returns, so a snapshot has to reach them
    // within the call. A second delivery in a test passes a later time than the default 1000.
    void deliver(SystemStats system, std::vector<ProcSample> processes = {}, Date time = 1000)
    {
        sampler->deliver(Snapshot(time, 1.0, std::move(processes), {}, system));
    }

    // Declared before the view, which is built on a reference to it: members are destroyed in
    // reverse order, so the view goes first.
    std::unique_ptr<LiveFeed> feed;
    std::unique_ptr<MenuPanelView> view;
};

} // namespace

TEST(MenuPanelTop, ranksByTheMetricAboveZeroWithoutPidZeroKeepingTheModelsOrderOnTies)
{
    // NaN compares false with everything, so "above zero" drops it, while a filter that rejects
    // values "at or below zero" would let it into the sort and upset the order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the tie case 1 leads with 0.5, then 3 and 2 share 0.2 and stay as they were given, not by
    // pid. That needs a stable sort.
    const struct {
        const char *what;
        std::vector<ProcessGroup> groups;
        Metric metric;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {"nothing in use", {group(1, 0, 0), group(2, 0, 0)}, Metric::cpu, {}},
        {"pid 0 never", {group(0, 0.9, 10), group(5, 0.1, 10)}, Metric::cpu, {5}},
        {"ties keep the model's order", {group(3, 0.2, 1), group(1, 0.5, 1), group(2, 0.2, 1)}, Metric::cpu, {1, 3, 2}},
        {"NaN and negatives dropped", {group(1, nan, 1), group(2, -0.1, 1), group(3, 0.01, 1)}, Metric::cpu, {3}},
        {"memory by bytes", {group(1, 0.9, 100), group(2, 0, 5000), group(3, 0.1, 0)}, Metric::memory, {2, 1}},
        {"the first five",
         {group(1, 0.1, 1), group(2, 0.2, 1), group(3, 0.3, 1), group(4, 0.4, 1), group(5, 0.5, 1), group(6, 0.6, 1),
          group(7, 0.7, 1)},
         Metric::cpu,
         {7, 6, 5, 4, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pids(MenuPanelView::topGroups(c.groups, c.metric)), c.expected);
    }
}

// The series have different lengths once an interface appears late, so they are added from their
// newest ends backwards.
TEST(MenuPanelSeries, networkSumsOnlyTheListedInterfacesAlignedAtTheNewest)
{
    Histories history;
    SystemStats system;
    system.networks = {interface("eth0", 0, 0)};
    // eth0's history becomes 1, 2, 3, 4 for receive and half of that for send, so mixing up the
    // directions shows in the numbers.
    for (double v : {1.0, 2.0, 3.0, 4.0}) {
        system.networks[0].receiveRate = v;
        system.networks[0].sendRate = v / 2;
        history.append(system);
    }
    // A late interface contributes to the newest values only.
    system.networks = {interface("eth0", 2.5, 5), interface("wlan0", 10, 100)};
    // eth0 now has five values and wlan0 one. Lined up at the newest, receive ends in 5 + 100 =
    // 105 and send in 2.5 + 10 = 12.5; lined up at the oldest, the 100 would land on the first
    // value.
    history.append(system);
    EXPECT_EQ(MenuPanelView::networkSeries(history, system, false), (std::vector<double>{1, 2, 3, 4, 105}));
    EXPECT_EQ(MenuPanelView::networkSeries(history, system, true), (std::vector<double>{0.5, 1, 1.5, 2, 12.5}));

    // wlan0 leaves: its last traffic stays in its series, and must not count as current.
    system.networks = {interface("eth0", 3, 6)};
    // The sum is made afresh from the interfaces listed now, so the earlier 105 goes back to 5 as
    // well.
    history.append(system);
    EXPECT_EQ(MenuPanelView::networkSeries(history, system, false), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // The history still holds both series, yet with nothing listed the result is empty, not a row
    // of zeros.
    system.networks.clear();
    EXPECT_TRUE(MenuPanelView::networkSeries(history, system, false).empty()) << "no interfaces";
}

TEST_F(MenuPanelViewTest, tilesShowTheSnapshotAndTurnRedUnderMemoryPressure)
{
    MenuPanelView &v = make();
    SystemStats system;
    system.cpu = {};
    // Loads are fractions: 0.034 is shown as 3.4%, the sum of 0.02 for user and 0.014 for system.
    system.cpu.total = 0.034;
    system.cpu.user = 0.02;
    system.cpu.system = 0.014;
    system.processCount = 412;
    system.memory.total = 16ull << 30;
    system.memory.app = 6ull << 30;
    // The highest level here that still looks normal; the second half of the test goes one step
    // up, to 4.
    system.memory.pressureLevel = 3;
    // Disk figures count in 1024s: 2048 + 1024 = 3072 bytes per second, shown as 3 KB/s.
    system.disk.readRate = 2048;
    system.disk.writeRate = 1024;
    system.gpu.utilization = 0.5;
    system.gpu.memoryInUse = 512ull << 20;
    deliver(system);
    deliver(system, {}, 1001);

    EXPECT_EQ(v.cpuValue()->text(), "3.4%");
    EXPECT_EQ(v.cpuUser()->text(), "User 2.0%");
    EXPECT_EQ(v.cpuSystem()->text(), "System 1.4%");
    EXPECT_EQ(v.processCount()->text(), "412 processes");
    EXPECT_EQ(v.memoryTile()->valueLabel()->text(), "6.00 GB");
    EXPECT_EQ(v.memoryTile()->detailLabel()->text(), "of 16 GB") << "\".00\" removed from the total";
    // A dynamic colour has to be resolved for a widget before it can be compared, and the view is
    // the one used for each expected colour.
    EXPECT_EQ(v.memoryTile()->valueLabel()->resolvedColor(), DynamicColor::label().resolve(&v));
    EXPECT_EQ(v.diskTile()->valueLabel()->text(), "3 KB/s");
    EXPECT_EQ(v.diskTile()->detailLabel()->text(), "Read 2 KB/s");
    EXPECT_EQ(v.networkTile()->valueLabel()->text(), "0 Kbps") << "no interfaces";
    EXPECT_EQ(v.networkTile()->detailLabel()->text(), "Down 0 Kbps");
    EXPECT_TRUE(v.networkTile()->chart()->lastValues().empty());
    EXPECT_EQ(v.gpuTile()->valueLabel()->text(), "50%");
    EXPECT_EQ(v.gpuTile()->detailLabel()->text(), "Graphics memory 512.0 MB");
    // Two snapshots are in by now, but the chart holds a single point.
    EXPECT_EQ(v.cpuChart()->lastValues(), (std::vector<double>{0.034}));
    EXPECT_EQ(v.cpuChart()->lastTop(), 0.25) << "niceTop of the 0.25 least";
    const QColor accent = DynamicColor::accent().resolve(&v);
    EXPECT_EQ(v.memoryTile()->chart()->lineColor(), accent);

    system.memory.pressureLevel = 4;
    // Network rates are turned into bits and count in 1000s: 1000 + 3000 bytes is 32000 bits, so
    // 32 Kbps in all and 3000 * 8 = 24 Kbps down.
    system.networks = {interface("eth0", 1000, 3000)};
    system.processCount = 1;
    deliver(system, {}, 1002);
    EXPECT_EQ(v.processCount()->text(), "1 process");
    EXPECT_EQ(v.memoryTile()->detailLabel()->text(), "Pressure high");
    EXPECT_EQ(v.memoryTile()->valueLabel()->resolvedColor(), DS::critical().resolve(&v));
    EXPECT_EQ(v.memoryTile()->chart()->lineColor(), DS::critical().resolve(&v));
    EXPECT_EQ(v.networkTile()->valueLabel()->text(), "32 Kbps");
    EXPECT_EQ(v.networkTile()->detailLabel()->text(), "Down 24 Kbps");
}

// Text widths depend on the font at hand, so the test measures them and picks its byte counts to
// suit instead of relying on fixed ones.
TEST_F(MenuPanelViewTest, aLongMemoryValueShrinksBeforeItIsCut)
{
    MenuPanelView &v = make();
    FitLabel *value = v.memoryTile()->valueLabel();
    // The space the value gets beside its title, and the room the text would like.
    const auto natural = [&](std::uint64_t bytes) {
        // Above 1 the text at its full size is wider than the label: 1.1 means ten percent too
        // wide.
        return QFontMetricsF(value->font()).horizontalAdvance(Format::bytes(bytes)) / value->width();
    };
    SystemStats system;
    // Large enough to stay above both memory values tried below, the larger being 1 << 62.
    system.memory.total = 1ull << 63;
    // A value a little too wide: smaller, whole.
    std::uint64_t wide = 1ull << 40;
    // Goes up until the text is over five percent too wide, so that shrinking is certainly needed.
    while (natural(wide) <= 1.05)
        wide *= 2;
    // The scale goes down to 0.8, which fits texts up to 1 / 0.8 = 1.25 times the width. Staying
    // under 1.2 leaves a margin for rounding in the font sizes.
    ASSERT_LT(natural(wide), 1.2) << "a text the shrinking can fit";
    system.memory.app = wide;
    deliver(system);
    EXPECT_LT(value->currentFit().scale, 1);
    EXPECT_EQ(value->currentFit().text, Format::bytes(wide)) << "not cut while shrinking fits it";

    // Far too wide: at 0.8 and cut.
    system.memory.app = 1ull << 62;
    // 1.3 * 0.8 = 1.04, still wider than the label, so the smallest scale alone can't fit this
    // text and it must be cut too.
    ASSERT_GT(natural(system.memory.app), 1.3);
    deliver(system, {}, 1001);
    EXPECT_NEAR(value->currentFit().scale, 0.8, 0.01);
    EXPECT_NE(value->currentFit().text, Format::bytes(system.memory.app));
}

TEST_F(MenuPanelViewTest, rowsShowTheirKeysAndTheShortcutOnlyWhereItWorks)
{
    MenuPanelView &v = make();
    EXPECT_EQ(v.openRow()->titleLabel()->text(), "Open Corvint");
    EXPECT_EQ(v.settingsRow()->titleLabel()->text(), QString::fromUtf8("Settings\u2026"));
    EXPECT_EQ(v.quitRow()->shortcut(), "Ctrl+Q");
    EXPECT_EQ(v.openRow()->shortcut(), "Ctrl+Shift+Esc");
    // The row follows the model's setting by itself; no refresh() is needed here.
    model->setHotkeyEnabled(false);
    EXPECT_EQ(v.openRow()->shortcut(), std::nullopt);
    // Turned on again first, so that the shortcut missing below can be due to shortcutAvailable
    // alone.
    model->setHotkeyEnabled(true);
    v.shortcutAvailable = [] { return false; };
    // shortcutAvailable is a plain function object and replacing it notifies nobody, so the view
    // has to be told to ask again.
    v.refresh();
    EXPECT_EQ(v.openRow()->shortcut(), std::nullopt) << "no shortcut on this desktop";
}

TEST_F(MenuPanelViewTest, fiveSlotsKeepTheirHeightAndThePickerReRanks)
{
    MenuPanelView &v = make();
    // Measured while all slots are empty, to show that processes arriving don't resize the panel.
    const int empty = v.topTile()->sizeHint().height();
    for (const PanelTopRow *slot : v.topRows())
        EXPECT_FALSE(slot->group());
    // 12 has the least CPU but by far the largest memory, so the two rankings start with different
    // groups.
    deliver({}, {proc(11, 0.3, 100), proc(12, 0.1, 900 << 20), proc(13, 0.2, 50)});
    EXPECT_EQ(v.topTile()->sizeHint().height(), empty);
    std::vector<std::int32_t> shown;
    for (const PanelTopRow *slot : v.topRows())
        if (slot->group())
            shown.push_back(slot->group()->leader.pid);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{11, 13, 12}));
    EXPECT_EQ(v.topRows()[0]->figure()->text(), "30%");

    // The click ranks the processes already delivered again; no new snapshot comes in between.
    v.memoryChoice()->click();
    EXPECT_EQ(v.topBy(), Metric::memory);
    EXPECT_EQ(v.topRows()[0]->group()->leader.pid, 12);
    EXPECT_EQ(v.topRows()[0]->figure()->text(), "900.0 MB");
    v.cpuChoice()->click();
    EXPECT_EQ(v.topRows()[0]->group()->leader.pid, 11);
}

TEST_F(MenuPanelViewTest, ranksChangeWithTheSpringAndFiguresRoll)
{
    MenuPanelView &v = make();
    deliver({}, {proc(11, 0.3, 100), proc(12, 0.1, 100), proc(13, 0.2, 100)});
    EXPECT_FALSE(v.reorder()->state() == QAbstractAnimation::Running) << "the first list has nothing to move";
    // The slots are fixed and the groups move between them: rows[0] is the first place throughout,
    // whichever group it shows.
    const std::array<PanelTopRow *, 5> &rows = v.topRows();
    // Taken while nothing is moving, as the resting places that the animated positions are
    // compared with.
    const int first = rows[0]->y();
    const int second = rows[1]->y();
    ASSERT_LT(first, second);

    // 13 overtakes 11: each row starts where its group showed and springs to its own place.
    deliver({}, {proc(11, 0.15, 100), proc(12, 0.1, 100), proc(13, 0.4, 100)}, 1001);
    ASSERT_EQ(rows[0]->group()->leader.pid, 13);
    ASSERT_EQ(v.reorder()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(v.reorder()->duration(), DS::spring().durationMs());
    EXPECT_EQ(v.reorder()->easingCurve(), DS::spring().curve());
    EXPECT_EQ(rows[0]->y(), second) << "13 comes up from the second place";
    EXPECT_EQ(rows[1]->y(), first) << "11 goes down from the first";
    // 13 showed 20% in the second slot and now shows 40% in the first. Rolling there would count
    // up from 11's old 30%, a figure of another group.
    EXPECT_FALSE(rows[0]->figure()->isRolling()) << "another group's figure comes with its row";
    // Jumps to the end of the spring, where each row must be at its own place again.
    v.reorder()->setCurrentTime(v.reorder()->duration());
    EXPECT_EQ(rows[0]->y(), first);
    EXPECT_EQ(rows[1]->y(), second);
    EXPECT_EQ(rows[0]->figure()->text(), "40%");

    // Same order, new figures: nothing moves, and the figures roll to their new values.
    deliver({}, {proc(11, 0.16, 100), proc(12, 0.1, 100), proc(13, 0.41, 100)}, 1002);
    EXPECT_NE(v.reorder()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(rows[0]->figure()->isRolling());
    // The text is the target value even while the digits are still rolling towards it.
    EXPECT_EQ(rows[0]->figure()->text(), "41%");
    EXPECT_FALSE(rows[2]->figure()->isRolling()) << "an unchanged figure stays";
}

TEST_F(MenuPanelViewTest, theHoverBackgroundEasesOutInATenthOfASecondAndABit)
{
    make();
    PanelTopRow row(*model);
    row.show();
    // The group has to be set before hovering, since an empty slot takes no hover.
    row.setGroup(std::make_shared<const ProcessGroup>(group(40, 0.2, 10)), "20%");
    row.setHover(true);
    QVariantAnimation *fade = row.hoverFade();
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 120);
    const QEasingCurve curve = fade->easingCurve();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    // A linear fade would give exactly 0.5 here.
    EXPECT_GT(curve.valueForProgress(0.5), 0.6) << "well past half way at half time: ease-out";
    EXPECT_GT(curve.valueForProgress(0.9), 0.95);
    // Half of the 120 ms: more than half faded in because of the curve, but not finished.
    fade->setCurrentTime(60);
    EXPECT_GT(row.hoverLevel(), 0.5);
    EXPECT_LT(row.hoverLevel(), 1);
    fade->setCurrentTime(120);
    EXPECT_EQ(row.hoverLevel(), 1);
    row.setHover(false);
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    fade->setCurrentTime(120);
    EXPECT_EQ(row.hoverLevel(), 0);
}

TEST_F(MenuPanelViewTest, aRowOffersTheActionsThatFitItsGroup)
{
    make();
    PanelTopRow row(*model);
    row.show();

    // A process of no app: End; its figure until hovered.
    const auto lone = std::make_shared<const ProcessGroup>(group(40, 0.2, 10));
    row.setGroup(lone, "20%");
    EXPECT_TRUE(row.figure()->isVisibleTo(&row));
    EXPECT_FALSE(row.leaf()->isVisibleTo(&row));
    row.setHover(true);
    EXPECT_FALSE(row.figure()->isVisibleTo(&row));
    EXPECT_TRUE(row.endButton()->isVisibleTo(&row));
    EXPECT_EQ(row.endButton()->toolTip(), "End");
    EXPECT_EQ(row.efficiencyButton()->symbol(), "leaf");
    row.setHover(false);

    // An app asked to quit: the Quitting tag, and under the pointer Force Quit.
    const auto app = std::make_shared<const ProcessGroup>(group(50, 0.2, 10, true));
    row.setGroup(app, "20%");
    EXPECT_EQ(row.endButton()->toolTip(), "Quit");
    // Plants the quit request in the model directly, so no real process is signalled.
    AppModelAccess::quitRequested(*model)[50] = clock.wall();
    // Set again with the same group so that the row picks up the request.
    row.setGroup(app, "20%");
    EXPECT_TRUE(row.tag()->isVisibleTo(&row));
    EXPECT_FALSE(row.figure()->isVisibleTo(&row));
    row.setHover(true);
    EXPECT_EQ(row.endButton()->toolTip(), "Force Quit");
    EXPECT_EQ(row.endButton()->symbol(), "xmark.octagon");
    // The answer must be queued before the click, which brings up the dialog. It declines, so the
    // force quit isn't carried out.
    dialogs->answers.push_back(false);
    row.endButton()->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "confirm");
    EXPECT_TRUE(dialogs->shown[0].title.startsWith("Force quit")) << dialogs->shown[0].title.toStdString();

    // In Efficiency Mode: the green leaf, and a button that turns it off.
    model->setEfficientPids({40});
    row.setGroup(lone, "20%");
    EXPECT_TRUE(row.leaf()->isVisibleTo(&row));
    EXPECT_EQ(row.efficiencyButton()->symbol(), "leaf.fill");
    EXPECT_EQ(row.efficiencyButton()->toolTip(), "Turn off Efficiency Mode");
    row.efficiencyButton()->click();
    ASSERT_TRUE(model->toast());
    EXPECT_TRUE(model->toast()->text.contains("full speed")) << model->toast()->text.toStdString();

    // Its context menu is the process menu.
    emit row.customContextMenuRequested(QPoint(5, 5));
    ASSERT_NE(row.contextMenu(), nullptr);
    QStringList titles;
    for (QAction *action : row.contextMenu()->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains("End")) << titles.join(", ").toStdString();
    row.contextMenu()->close();

    // An empty slot shows nothing and takes no hover.
    row.setGroup(nullptr, {});
    row.setHover(true);
    EXPECT_FALSE(row.hover());
    EXPECT_FALSE(row.title()->isVisibleTo(&row));
    EXPECT_EQ(row.height(), 28);
}
