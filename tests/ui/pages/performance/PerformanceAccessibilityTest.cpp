// The Performance page as a screen reader reads it and as the keyboard alone uses it.
#include "support/AccessibleTree.h"
#include "support/ModelFixture.h"

#include "ui/kit/LiveChartView.h"
#include "ui/kit/RowButton.h"
#include "ui/pages/performance/BigFigure.h"
#include "ui/pages/performance/CpuPane.h"
#include "ui/pages/performance/MemoryBar.h"
#include "ui/pages/performance/MemoryPane.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/PerformancePage.h"
#include "ui/pages/performance/PerformanceTaskView.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopAppRow.h"
#include "ui/pages/performance/TopApps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace corvint;
using namespace corvint::test;

namespace {

Snapshot machine(Date time)
{
    SystemStats s;
    s.cpu.total = 0.25;
    s.cpu.user = 0.15;
    s.cpu.system = 0.1;
    s.cpu.perCore = {0.2, 0.3};
    s.cpu.model = "Example CPU";
    s.memory.total = 16ull << 30;
    s.memory.app = 8ull << 30;
    s.disk.name = "System";
    s.processCount = 3;
    s.threadCount = 9;
    s.uptime = 3600;
    ProcSample busy(10, 1, 1000, "me", "alpha", "/usr/bin/alpha", 10, 1.7e9, false, true, true);
    busy.cpu = 0.4;
    return Snapshot(time, 1.0, {busy}, {}, s);
}

// Puts the page in a window of its own and feeds it two samples, so each test starts with figures
// and charts already filled.
class PerformanceAccessibilityTest : public ModelFixture {
protected:
    void SetUp() override
    {
        makeModel();
        page = std::make_unique<PerformancePage>(*model);
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(page->view());
        window->resize(1000, 700);
        model->setWindowState(AppModel::WindowState::visible);
        window->show();
        // Waits for the window to be active, not just exposed, because a widget gets keyboard
        // focus only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The histories start with the second sample.
        sampler->deliver(machine(1.7e9));
        sampler->deliver(machine(1.7e9 + 1));
    }

    PerformanceTaskView &view() { return *page->taskView(); }

    AccessibleTree tree;
    std::unique_ptr<PerformancePage> page;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(PerformanceAccessibilityTest, tilesFiguresStatsChartsAndTheListAreNamedAsDrawn)
{
    // A tile is a button named by its resource and described by its figure: the name stays as the figure moves.
    const auto tiles = view().tileWidgets();
    // Stops the test here if tiles are missing, since later lines index into this list.
    ASSERT_GE(tiles.size(), 4u);
    for (PerfTile *tile : tiles) {
        EXPECT_EQ(AccessibleTree::role(tile), QAccessible::Button) << tile->title().toStdString();
        EXPECT_EQ(AccessibleTree::name(tile), tile->title());
        EXPECT_EQ(AccessibleTree::description(tile), tile->value());
        EXPECT_FALSE(tile->value().isEmpty());
        EXPECT_TRUE(AccessibleTree::state(tile).focusable);
    }
    EXPECT_EQ(AccessibleTree::description(tiles[0]), "25%");

    CpuPane *cpu = view().cpuPane();
    EXPECT_EQ(AccessibleTree::role(cpu->header()), QAccessible::Heading);
    EXPECT_EQ(AccessibleTree::name(cpu->header()), "CPU");
    EXPECT_EQ(AccessibleTree::description(cpu->header()), "Example CPU");
    auto *figure = cpu->findChild<BigFigure *>();
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(AccessibleTree::name(figure), "25% in use");

    const std::vector<const char *> labels{"User", "System", "Processes", "Threads", "Up for", "Cores"};
    // The lengths must agree before the loop below uses one index for both lists. The labels are
    // in the order of the pane's stats.
    ASSERT_EQ(cpu->stats().size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Stat *stat = cpu->stats()[i];
        EXPECT_EQ(AccessibleTree::role(stat), QAccessible::StaticText);
        EXPECT_EQ(AccessibleTree::name(stat), labels[i]);
        EXPECT_EQ(AccessibleTree::description(stat), stat->value()) << labels[i];
        EXPECT_FALSE(stat->value().isEmpty()) << labels[i];
    }

    // A chart says what it shows now, and follows the next tick.
    ScaledChart *chart = cpu->overall();
    EXPECT_EQ(AccessibleTree::role(chart), QAccessible::Chart);
    EXPECT_EQ(AccessibleTree::name(chart), "CPU chart");
    EXPECT_EQ(AccessibleTree::description(chart), "Last 60 seconds, now 25%, scale to " + chart->topLabel());
    // One second after the last sample of SetUp, with just the CPU total changed, so a new
    // description can come from nothing else.
    Snapshot next = machine(1.7e9 + 2);
    next.system.cpu.total = 0.5;
    sampler->deliver(next);
    // Compares the beginning only, because the scale named at the end can change along with the
    // load.
    EXPECT_TRUE(AccessibleTree::description(chart).startsWith("Last 60 seconds, now 50%"))
        << AccessibleTree::description(chart).toStdString();
    EXPECT_EQ(AccessibleTree::name(tiles[0]), "CPU");
    EXPECT_EQ(AccessibleTree::description(tiles[0]), "50%");

    // The list, its rows and, under the pointer, their buttons.
    TopApps *top = cpu->topApps();
    EXPECT_EQ(AccessibleTree::role(top), QAccessible::List);
    EXPECT_EQ(AccessibleTree::name(top), "Using the most CPU");
    // The snapshot holds a single process, and it uses CPU, so there is exactly one row.
    ASSERT_EQ(top->rows().size(), 1u);
    TopAppRow *row = top->rows()[0];
    EXPECT_EQ(AccessibleTree::name(row), "alpha");
    EXPECT_EQ(AccessibleTree::description(row), "40%");
    // The buttons belong to the hovered state, so the hover is set by hand before they are read.
    row->setHover(true);
    EXPECT_EQ(AccessibleTree::name(row->efficiencyButton()), "Efficiency Mode");
    EXPECT_EQ(AccessibleTree::name(row->endButton()), "End");
    EXPECT_EQ(AccessibleTree::role(row->endButton()), QAccessible::Button);

    // The memory pane's figure, chart, bar and pressure.
    view().select(PerfResource::memory());
    // Fetched after the selection and checked for null before its parts are used.
    MemoryPane *memory = view().memoryPane();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(AccessibleTree::name(memory->figure()), memory->figure()->value() + " in use");
    EXPECT_TRUE(AccessibleTree::description(memory->chart()).contains("now 50%"))
        << AccessibleTree::description(memory->chart()).toStdString();
    EXPECT_EQ(AccessibleTree::name(memory->bar()), "Memory make-up");
    // Just the first part is compared: 8 GiB of app memory starts the text with "Apps 8", whatever
    // follows it.
    EXPECT_TRUE(AccessibleTree::description(memory->bar()).startsWith("Apps 8"))
        << AccessibleTree::description(memory->bar()).toStdString();
    EXPECT_EQ(AccessibleTree::name(memory->pressureChart()), "Memory pressure chart");
    // The snapshot leaves the pressure level at its default, which reads as Normal.
    EXPECT_EQ(AccessibleTree::description(memory->pressureChart()), "Normal");
}

TEST_F(PerformanceAccessibilityTest, arrowsWalkTheTilesAndTheCpuSwitchWithAFocusMark)
{
    const auto tiles = view().tileWidgets();
    ASSERT_GE(tiles.size(), 4u);
    // The window opens with the first tile focused.
    tiles[1]->setFocus(Qt::TabFocusReason);
    // The picture without focus has to be taken while another tile holds it. Otherwise both
    // pictures would show the mark and be equal.
    const QImage plain = tiles[0]->grab().toImage();
    tiles[0]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tiles[0]->hasFocus());
    EXPECT_NE(tiles[0]->grab().toImage(), plain) << "a focused tile draws its mark";

    // One key press moves three things together: the focus, the selection and the pane shown.
    QTest::keyClick(tiles[0], Qt::Key_Down);
    EXPECT_TRUE(tiles[1]->hasFocus());
    EXPECT_EQ(view().selection(), PerfResource::memory());
    EXPECT_EQ(view().shownPane(), view().memoryPane());
    // keyClick sends to the widget it is given, wherever the focus is, so each call names the tile
    // that the key before it reached: down from 1 to 2, then up from 2 back to 1.
    QTest::keyClick(tiles[1], Qt::Key_Down);
    QTest::keyClick(tiles[2], Qt::Key_Up);
    EXPECT_EQ(view().selection(), PerfResource::memory());
    QTest::keyClick(tiles[1], Qt::Key_Up);
    // A second Up at the top stays there. It doesn't wrap round to the last tile.
    QTest::keyClick(tiles[0], Qt::Key_Up);
    EXPECT_TRUE(tiles[0]->hasFocus()) << "the first tile is the end of the column";
    EXPECT_EQ(view().selection(), PerfResource::cpu());

    // Tab reaches the switch; the arrows choose as they move, and it reads as a pair of radio buttons.
    CpuPane *cpu = view().cpuPane();
    QAbstractButton *overall = cpu->overallButton();
    QAbstractButton *each = cpu->eachCoreButton();
    EXPECT_NE(overall->focusPolicy() & Qt::TabFocus, 0);
    overall->setFocus(Qt::TabFocusReason);
    // The arrow both moves the focus and makes the choice, so the model changes without a press of
    // Space.
    QTest::keyClick(overall, Qt::Key_Right);
    EXPECT_TRUE(each->hasFocus());
    EXPECT_TRUE(model->cpuShowsCores());
    EXPECT_EQ(AccessibleTree::role(each), QAccessible::RadioButton);
    EXPECT_TRUE(AccessibleTree::state(each).checked);
    EXPECT_FALSE(AccessibleTree::state(overall).checked);
    QTest::keyClick(each, Qt::Key_Left);
    EXPECT_FALSE(model->cpuShowsCores());
}

TEST_F(PerformanceAccessibilityTest, tabStopsOnlyAtNamedControlsTheTilesThenTheSwitch)
{
    const auto tiles = view().tileWidgets();
    ASSERT_GE(tiles.size(), 4u);
    tiles[0]->setFocus(Qt::TabFocusReason);
    QStringList walk;
    // The limit keeps the loop finite should the focus never come back to the first tile. The walk
    // would then hold ten names and fail the comparison.
    for (int i = 0; i < 10; ++i) {
        // Sent to whatever has the focus at this moment, so that each step continues from the
        // last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        if (focus == tiles[0])
            break;
        // A stop without a name still takes its place: it would show as a gap, as in "Memory, ,
        // Disk", and fail the check.
        walk << AccessibleTree::name(focus);
    }
    // Just one button of the CPU switch is a stop, the other being reached with the arrows. The
    // list of apps adds none while no row is hovered.
    EXPECT_EQ(walk.join(", ").toStdString(), "Memory, Disk, GPU, Overall");
}
