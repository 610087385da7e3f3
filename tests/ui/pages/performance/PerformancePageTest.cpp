/*
 * Feeds made-up snapshots to the Performance page and checks the tiles, panes, charts and lists
 * that result. Where a test needs the whole path, shownPage builds the page in a window, tick
 * hands a snapshot to the sampler, the model takes it in and the page's widgets are read back;
 * shownPage has to come first, because view() goes through the page it creates. A chart needs two
 * samples, since the first one only starts the histories. Pure rules, such as rounding, labels and
 * bar geometry, are checked by calling the static functions directly.
 */
#include "support/ModelFixture.h"

#include "model/LiveFeed.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/DS.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/Meter.h"
#include "ui/kit/RowButton.h"
#include "ui/pages/performance/BigFigure.h"
#include "ui/pages/performance/CpuPane.h"
#include "ui/pages/performance/DiskPane.h"
#include "ui/pages/performance/GpuPane.h"
#include "ui/pages/performance/Key.h"
#include "ui/pages/performance/MemoryBar.h"
#include "ui/pages/performance/MemoryPane.h"
#include "ui/pages/performance/NetworkPane.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/PerfTile.h"
#include "ui/pages/performance/PerformancePage.h"
#include "ui/pages/performance/PerformanceTaskView.h"
#include "ui/pages/performance/ScaledChart.h"
#include "ui/pages/performance/Stat.h"
#include "ui/pages/performance/TopAppRow.h"
#include "ui/pages/performance/TopApps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace corvint;
using namespace corvint::test;
using Kind = NetworkInterfaceStats::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t GiB = 1ull << 30;

// The name is what identifies an interface, both as its bsdName and in PerfResource::network. The
// display name may repeat, as with two Wi-Fi adapters.
NetworkInterfaceStats interface(const QString &name, Kind kind, const QString &display)
{
    NetworkInterfaceStats n(name, display, kind);
    n.isUp = true;
    return n;
}

// Memory follows from the pid, in MiB, so processes with different pids differ in memory too: pid
// 10 has 10 MiB.
ProcSample process(std::int32_t pid, const QString &name, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", name, "/usr/bin/" + name, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = std::uint64_t(pid) << 20;
    return p;
}

// A machine of 8 cores, 10.52 GB of 16 GB in use, a disk and the given interfaces.
Snapshot machine(Date time, std::vector<NetworkInterfaceStats> networks = {})
{
    SystemStats s;
    s.cpu.total = 0.25;
    s.cpu.user = 0.15;
    s.cpu.system = 0.1;
    s.cpu.perCore = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    s.cpu.model = "Example CPU";
    s.memory.total = 16 * GiB;
    // Two GiB are taken off because the wired and compressed parts below add one each: 8.52 + 1 +
    // 1 gives the 10.52 GB in use.
    s.memory.app = static_cast<std::uint64_t>(10.52 * GiB) - 2 * GiB;
    s.memory.wired = GiB;
    s.memory.compressed = GiB;
    s.memory.pressureLevel = 1;
    s.disk.name = "System";
    s.disk.readRate = 2048;
    s.disk.writeRate = 1024;
    s.networks = std::move(networks);
    s.gpu.name = "Example GPU";
    s.gpu.utilization = 0.3;
    s.processCount = 3;
    s.threadCount = 9;
    s.uptime = 3600;
    // By CPU the order is beta, alpha, gamma, which differs from the order here, so a list that
    // isn't sorted shows up. Gamma uses none at all.
    std::vector<ProcSample> processes{process(10, "alpha", 0.2), process(11, "beta", 0.4), process(12, "gamma", 0.0)};
    return Snapshot(time, 1.0, std::move(processes), {}, s);
}

std::vector<QString> titles(const std::vector<PerfTile::Content> &contents)
{
    std::vector<QString> out;
    for (const auto &s : contents)
        out.push_back(s.title);
    return out;
}

std::vector<QString> titles(const std::vector<PerfTile *> &tiles)
{
    std::vector<QString> out;
    for (const auto *t : tiles)
        out.push_back(t->title());
    return out;
}

class PerformancePageTest : public ModelFixture {
protected:
    void SetUp() override { makeModel(); }

    // The page in a shown window, as the page container puts it there.
    PerformancePage &shownPage()
    {
        page = std::make_unique<PerformancePage>(*model);
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(page->view());
        window->resize(1000, 700);
        // The page's feed needs the model to call the window visible as well as the widget to be
        // shown, so both are set.
        model->setWindowState(AppModel::WindowState::visible);
        window->show();
        // Lets the first layout and paint happen before a test reads any geometry.
        QApplication::processEvents();
        return *page;
    }

    // Goes through the page pointer, so it can be used only after shownPage.
    PerformanceTaskView &view() { return *page->taskView(); }

    void tick(Snapshot s) { sampler->deliver(std::move(s)); }

    // Finds the nth tile with this title, counting from 0, or null if there are too few.
    PerfTile *tileTitled(const QString &title, int nth = 0)
    {
        for (PerfTile *t : view().tileWidgets()) {
            // The count goes down only at a matching title, because && stops before it otherwise.
            // For the second "Wi-Fi" (nth = 1) the first match lowers it to 0 and the second is
            // returned.
            if (t->title() == title && nth-- == 0)
                return t;
        }
        return nullptr;
    }

    // One flag per tile in column order, so a comparison also catches a second tile that is
    // wrongly highlighted.
    std::vector<bool> selectedFlags()
    {
        std::vector<bool> out;
        for (PerfTile *t : view().tileWidgets())
            out.push_back(t->selected());
        return out;
    }

    std::unique_ptr<PerformancePage> page;
    std::unique_ptr<QWidget> window;
};

TEST_F(PerformancePageTest, TilesFollowTheModelsFiguresInColumnOrder)
{
    Snapshot s =
        machine(1.7e9, {interface("wlp3s0", Kind::wifi, "Wi-Fi"), interface("enp0s31f6", Kind::ethernet, "Ethernet"),
                        interface("tun0", Kind::other, "VPN <b>work</b>")});
    s.system.networks[0].sendRate = 1000;
    s.system.networks[0].receiveRate = 24000;
    Histories h;
    for (double v : {1.0, 2.0, 3.0})
        h.diskRead.append(v);
    // One value fewer than the reads, on purpose: 1 + 10 and 2 + 20 give the 11 and 22 expected
    // below, and the 3 has no partner.
    for (double v : {10.0, 20.0})
        h.diskWrite.append(v);
    // A series is built with its capacity the first time its interface is named. On later rounds
    // try_emplace finds the existing one and the value is added to it.
    for (double v : {100.0, 200.0, 300.0})
        h.netReceive.try_emplace("wlp3s0", Histories::capacity).first->second.append(v);
    // A single sent value limits the sum to one point, 100 + 5 = 105.
    h.netSend.try_emplace("wlp3s0", Histories::capacity).first->second.append(5);
    // Received values without any sent ones: there is nothing to pair, so this tile's line stays
    // empty.
    h.netReceive.try_emplace("enp0s31f6", Histories::capacity).first->second.append(7);

    const auto tiles = PerformanceTaskView::tiles(s, h);
    EXPECT_EQ(titles(tiles),
              (std::vector<QString>{"CPU", "Memory", "Disk", "Wi-Fi", "Ethernet", "VPN <b>work</b>", "GPU"}));
    EXPECT_EQ(tiles[0].value, "25%");
    EXPECT_EQ(tiles[1].value, "10.52 GB of 16 GB");
    // Reading and writing are added: 2048 + 1024 = 3072 bytes, or 3 KB.
    EXPECT_EQ(tiles[2].value, "3 KB/s");
    // Bytes become bits here: (1000 + 24000) × 8 = 200,000 bits per second.
    EXPECT_EQ(tiles[3].value, "200 Kbps");
    EXPECT_EQ(tiles[6].value, "30%");
    // Disk and network sparklines: paired from the oldest value, as long as the shorter series; absent = empty.
    EXPECT_EQ(tiles[2].values, (std::vector<double>{11, 22}));
    EXPECT_EQ(tiles[3].values, (std::vector<double>{105}));
    EXPECT_TRUE(tiles[4].values.empty());
    EXPECT_TRUE(tiles[5].values.empty());
    EXPECT_EQ(tiles[0].top, 1);
    // A share has a fixed top of 1, while disk and network have none and give a floor instead.
    EXPECT_EQ(tiles[2].top, std::nullopt);
    EXPECT_EQ(tiles[2].floor, 1048576);
    EXPECT_EQ(tiles[3].floor, 65536);
    EXPECT_EQ(tiles[3].resource, PerfResource::network("wlp3s0"));

    // Only the total loses its ".00": a used figure is always written in full.
    s.system.memory.app = 10ull << 30;
    // With the other two parts at zero, the used figure is the app memory alone.
    s.system.memory.wired = s.system.memory.compressed = 0;
    EXPECT_EQ(PerformanceTaskView::tiles(s, h)[1].value, "10.00 GB of 16 GB");

    // A total that formats with one decimal keeps it.
    s.system.memory.total = 512ull << 20;
    s.system.memory.app = 100ull << 20;
    s.system.memory.wired = s.system.memory.compressed = 0;
    EXPECT_EQ(PerformanceTaskView::tiles(s, h)[1].value, "100.0 MB of 512.0 MB");

    s.system.networks.clear();
    EXPECT_EQ(titles(PerformanceTaskView::tiles(s, h)), (std::vector<QString>{"CPU", "Memory", "Disk", "GPU"}));
}

TEST_F(PerformancePageTest, OddInputGivesTheFallbacksAndFailsNothing)
{
    // Before the first sample: the placeholder snapshot and empty histories.
    PerformancePage &p = shownPage();
    EXPECT_EQ(titles(view().tileWidgets()), (std::vector<QString>{"CPU", "Memory", "Disk", "GPU"}));
    for (PerfTile *t : view().tileWidgets()) {
        EXPECT_TRUE(t->chart()->lastValues().empty()) << t->title().toStdString();
        EXPECT_LT(t->chart()->lastStamp(), -63'000'000'000) << t->title().toStdString();
    }
    // CPU comes last, so the page is back on its starting pane when the loop ends. The visits come
    // before the panes' texts are read below.
    for (const PerfResource &r :
         {PerfResource::memory(), PerfResource::disk(), PerfResource::gpu(), PerfResource::cpu()})
        view().select(r);
    EXPECT_EQ(view().memoryPane()->header()->subtitle(), "0 B installed");
    EXPECT_EQ(view().gpuPane()->chart()->topLabel(), "25%");
    // The least top of the disk chart is 2,000,000 bytes per second, and divided by 1,048,576 that
    // reads as 1.9 MB/s.
    EXPECT_EQ(view().diskPane()->chart()->topLabel(), "1.9 MB/s");

    // NaN and negative figures, and no memory at all.
    Snapshot s = machine(1.7e9, {interface("eth0", Kind::ethernet, "Ethernet")});
    s.system.cpu.total = kNaN;
    s.system.cpu.perCore = {kNaN, -1};
    s.system.memory = MemoryStats();
    // With a total of zero, any share of memory would be a division by zero, which must not reach
    // the text or the charts.
    s.system.memory.total = 0;
    s.system.disk.readRate = -5;
    s.system.disk.writeRate = kNaN;
    s.system.networks[0].receiveRate = -100;
    s.system.gpu.utilization = kNaN;
    s.processes[0].cpu = kNaN;
    s.processes[1].memory = 0;
    tick(s);
    // The same snapshot again with its time unmoved, so a step of no length between two samples is
    // part of the odd input.
    tick(s);
    const auto tiles = view().tileWidgets();
    EXPECT_EQ(tiles[0]->value(), "0%");
    EXPECT_EQ(tiles[1]->value(), "0 B of 0 B");
    EXPECT_EQ(tiles[2]->value(), "0 KB/s");
    // The one interface sits between Disk and GPU, so index 3 is the network tile and 4 the GPU.
    EXPECT_EQ(tiles[3]->value(), "0 Kbps");
    EXPECT_EQ(tiles[4]->value(), "0%");
    for (const PerfResource &r : {PerfResource::memory(), PerfResource::disk(), PerfResource::gpu(),
                                  PerfResource::network("eth0"), PerfResource::cpu()}) {
        p.taskView()->select(r);
        QApplication::processEvents();
    }
    model->setCpuShowsCores(true);
    EXPECT_TRUE(view().cpuPane()->showsCores());
    // NaN and -1 both come out as 0%, and the two cores still get their own labels.
    EXPECT_EQ(view().cpuPane()->coreLabels(),
              (std::vector<QString>{"Performance core 1  0%", "Performance core 2  0%"}));
}

TEST_F(PerformancePageTest, EachInterfaceTileSelectsItsOwnInterfaceAndTheSelectionOutlivesIt)
{
    shownPage();
    // Two interfaces share a title, so only their bsdName can tell the tiles apart.
    const auto twoWifi = std::vector{interface("wlan0", Kind::wifi, "Wi-Fi"), interface("wlan1", Kind::wifi, "Wi-Fi"),
                                     interface("tun0", Kind::other, "Office VPN")};
    tick(machine(1.7e9, twoWifi));
    ASSERT_NE(tileTitled("Wi-Fi", 1), nullptr);
    model->show(Page::performance);
    EXPECT_FALSE(model->networkPaneShown());
    tileTitled("Wi-Fi", 1)->click();
    EXPECT_EQ(view().selection(), PerfResource::network("wlan1"));
    EXPECT_EQ(view().shownPane(), view().networkPane());
    EXPECT_EQ(view().networkPane()->interface().bsdName, "wlan1");
    EXPECT_TRUE(model->networkPaneShown()) << "the sampler gathers the processes' network figures for its list";
    EXPECT_TRUE(sampler->wanted().network);
    // The order is CPU, Memory, Disk, wlan0, wlan1, tun0, GPU, so the single true belongs to
    // wlan1.
    EXPECT_EQ(selectedFlags(), (std::vector<bool>{false, false, false, false, true, false, false}));
    tileTitled("Wi-Fi", 0)->click();
    EXPECT_EQ(view().networkPane()->interface().bsdName, "wlan0");
    // A kind other reads its display name, as title and subtitle.
    tileTitled("Office VPN")->click();
    EXPECT_EQ(view().networkPane()->header()->title(), "Office VPN");
    EXPECT_EQ(view().networkPane()->header()->subtitle(), "Office VPN");

    // The selected interface leaves: the CPU pane, no tile highlighted; it returns: both come back.
    tileTitled("Wi-Fi", 1)->click();
    // The same list without wlan1, the selected interface.
    tick(machine(1.7e9 + 1, {twoWifi[0], twoWifi[2]}));
    EXPECT_EQ(view().shownPane(), view().cpuPane());
    EXPECT_FALSE(model->networkPaneShown());
    EXPECT_FALSE(sampler->wanted().network);
    EXPECT_EQ(selectedFlags(), std::vector<bool>(6, false));
    // What is selected and what is shown are separate: the pane falls back to CPU while the
    // selection keeps naming the absent interface, which is how it can return by itself.
    EXPECT_EQ(view().selection(), PerfResource::network("wlan1"));
    tick(machine(1.7e9 + 2, twoWifi));
    EXPECT_EQ(view().shownPane(), view().networkPane());
    EXPECT_TRUE(model->networkPaneShown());
    EXPECT_EQ(view().networkPane()->interface().bsdName, "wlan1");
    EXPECT_TRUE(tileTitled("Wi-Fi", 1)->selected());
    // Tiles follow the list's order and the column keeps no gap.
    tick(machine(1.7e9 + 3, {twoWifi[2], twoWifi[1]}));
    EXPECT_EQ(titles(view().tileWidgets()),
              (std::vector<QString>{"CPU", "Memory", "Disk", "Office VPN", "Wi-Fi", "GPU"}));
    QApplication::processEvents();
    const auto tiles = view().tileWidgets();
    // QRect::bottom() is the last pixel row inside a tile, hence the + 1 to reach its edge. The 4
    // is the gap between tiles.
    for (std::size_t i = 1; i < tiles.size(); ++i)
        EXPECT_EQ(tiles[i]->geometry().top(), tiles[i - 1]->geometry().bottom() + 1 + 4) << i;
}

TEST_F(PerformancePageTest, FeedRefreshesOnlyWhileTheViewShowsInAShownWindow)
{
    PerformancePage &p = shownPage();
    EXPECT_TRUE(p.feed().isActive());
    int n = view().refreshCount();
    tick(machine(1.7e9));
    EXPECT_EQ(view().refreshCount(), ++n);

    struct Case {
        const char *what;
        std::function<void()> away;
        std::function<void()> back;
    };
    // Three independent reasons to stop refreshing, each with its way back. Each is undone before
    // the next is tried, so none can hide another.
    const Case cases[] = {
        {"hidden window", [&] { window->hide(); }, [&] { window->show(); }},
        {"minimised", [&] { model->setWindowState(AppModel::WindowState::minimized); },
         [&] { model->setWindowState(AppModel::WindowState::visible); }},
        {"another page", [&] { p.view()->hide(); }, [&] { p.view()->show(); }},
    };
    for (const Case &c : cases) {
        c.away();
        EXPECT_FALSE(p.feed().isActive()) << c.what;
        // Counted again after going away, so that a refresh caused by the change itself isn't
        // blamed on the ticks.
        n = view().refreshCount();
        tick(machine(1.7e9 + 1));
        tick(machine(1.7e9 + 2));
        EXPECT_EQ(view().refreshCount(), n) << c.what;
        c.back();
        EXPECT_TRUE(p.feed().isActive()) << c.what;
        // Two samples arrived meanwhile, but coming back costs one refresh, not one for each.
        EXPECT_EQ(view().refreshCount(), n + 1) << c.what << ": a refresh at once on showing";
        // The model went on recording while the page was away, so the chart must return with the
        // full history and no hole.
        EXPECT_EQ(view().tileWidgets()[0]->chart()->lastValues().size(), model->history().cpu.values.size());
    }
    // The picker and the speed show at once, with no tick.
    n = view().refreshCount();
    model->setCpuShowsCores(true);
    EXPECT_EQ(view().refreshCount(), n + 1);
    EXPECT_TRUE(view().cpuPane()->showsCores());
    EXPECT_TRUE(view().cpuPane()->eachCoreButton()->isChecked());
    model->setSpeed(UpdateSpeed::low);
    // At low speed a sample comes every 4 seconds, and 60 of them make the 4 minutes in the
    // caption checked below.
    EXPECT_EQ(view().tileWidgets()[0]->chart()->interval(), 4);
    view().cpuPane()->overallButton()->click();
    EXPECT_FALSE(model->cpuShowsCores());
    EXPECT_FALSE(view().cpuPane()->showsCores());
    EXPECT_EQ(view().cpuPane()->overall()->captionText(), "4 minutes");
}

TEST_F(PerformancePageTest, CpuPaneFiguresAndGrid)
{
    struct Columns {
        int n, columns;
    };
    // The cases stay between 2 and 4 columns. With 64 cores there are still 4, so a large machine
    // makes the grid taller, not wider.
    for (const auto &c :
         {Columns{2, 2}, Columns{3, 2}, Columns{4, 2}, Columns{6, 3}, Columns{8, 4}, Columns{10, 4}, Columns{64, 4}})
        EXPECT_EQ(CpuPane::columns(c.n), c.columns) << c.n;

    CPUStats cpu;
    cpu.perCore = std::vector<double>(8, 0.1);
    EXPECT_EQ(CpuPane::coresText(cpu), "8");
    cpu.performanceCores = 4;
    cpu.efficiencyCores = 4;
    EXPECT_EQ(CpuPane::coresText(cpu), "4 performance, 4 efficiency");
    // Kinds by the kernel, whatever their place; none known: Performance.
    using K = CPUStats::CoreKind;
    // Four kinds for eight cores, so index 6 lies past the end of the list and falls back to
    // Performance.
    cpu.coreKinds = {K::performance, K::performance, K::efficiency, K::efficiency};
    EXPECT_EQ(CpuPane::coreLabel(cpu, 0, 0.123), "Performance core 1  12%");
    // The number shown is the index plus one, counted over all cores and not within a kind. A
    // small share keeps one decimal, as in 5.0%, where 0.123 above becomes 12%.
    EXPECT_EQ(CpuPane::coreLabel(cpu, 2, 0.05), "Efficiency core 3  5.0%");
    EXPECT_EQ(CpuPane::coreLabel(cpu, 6, 0), "Performance core 7  0%");
    cpu.coreKinds.clear();
    EXPECT_EQ(CpuPane::coreLabel(cpu, 0, 1), "Performance core 1  100%");

    shownPage();
    // "Each Core" before any per-core series: the overall chart.
    model->setCpuShowsCores(true);
    // The model's choice is on, but with no per-core series there is nothing to draw, so the pane
    // stays with the overall chart.
    EXPECT_FALSE(view().cpuPane()->showsCores());
    EXPECT_TRUE(view().cpuPane()->overall()->isVisible());
    EXPECT_EQ(view().cpuPane()->overall()->topLabel(), "25%");
    model->setCpuShowsCores(false);
    Snapshot s = machine(1.7e9);
    // Four efficiency cores first, then resize fills places five to eight with performance. With
    // this order a label that assumed performance cores come first would be wrong.
    s.system.cpu.coreKinds = std::vector<K>(4, K::efficiency);
    s.system.cpu.coreKinds.resize(8, K::performance);
    s.system.cpu.performanceCores = 4;
    s.system.cpu.efficiencyCores = 4;
    tick(s);
    // The load changes between the samples, so that the chart holds a value of 0.5, for which its
    // top goes up to 100%.
    s.system.cpu.total = 0.5;
    s.time += 1;
    tick(s);
    EXPECT_EQ(view().cpuPane()->overall()->topLabel(), "100%");
    std::vector<QString> values;
    for (Stat *stat : view().cpuPane()->stats())
        values.push_back(stat->value());
    // The order is user, system, processes, threads, uptime and cores. 3600 seconds read as 1 hr.
    EXPECT_EQ(values, (std::vector<QString>{"15%", "10%", "3", "9", "1 hr", "4 performance, 4 efficiency"}));
    model->setCpuShowsCores(true);
    EXPECT_TRUE(view().cpuPane()->showsCores());
    const auto labels = view().cpuPane()->coreLabels();
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[0], "Efficiency core 1  10%");
    EXPECT_EQ(labels[4], "Performance core 5  50%");
}

TEST_F(PerformancePageTest, CoresScrolledOutOfViewCatchUpWhenScrolledIn)
{
    shownPage();
    model->setCpuShowsCores(true);
    Snapshot s = machine(1.7e9);
    // In four columns 64 cores make 16 rows, more than fit in the window, so some cells must be
    // out of view.
    s.system.cpu.perCore.assign(64, 0.1);
    tick(s);
    s.time += 1;
    tick(s);
    // The layout has to be settled here, since which cells count as in view depends on it.
    QApplication::processEvents();
    CpuPane *pane = view().cpuPane();
    ASSERT_EQ(pane->coreLabels().size(), 64u);

    // The last core's load moves on; only the cells in view take it at once.
    s.time += 1;
    s.system.cpu.perCore.assign(64, 0.6);
    tick(s);
    // Cells out of view put off their new value. More than 0 and fewer than 64 waiting means that
    // some were updated and some were not.
    const int waiting = pane->cellsWaiting();
    EXPECT_GT(waiting, 0);
    EXPECT_LT(waiting, 64);
    EXPECT_EQ(pane->coreLabels().front(), "Performance core 1  60%");
    // Still the figure from the earlier samples, because the last cell lies below the visible
    // part.
    EXPECT_EQ(pane->coreLabels().back(), "Performance core 64  10%");

    // Looks for the scroll area that contains the pane. Its widget may be null or hold something
    // else, so both are checked.
    QScrollArea *scroll = nullptr;
    for (QScrollArea *area : view().findChildren<QScrollArea *>())
        if (area->widget() && area->widget()->isAncestorOf(pane))
            scroll = area;
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The catching up follows from the scroll, with no new sample delivered in between.
    QApplication::processEvents();
    EXPECT_EQ(pane->coreLabels().back(), "Performance core 64  60%");
    EXPECT_EQ(pane->coreCharts().back()->lastValues().back(), 0.6);
    // Fewer are waiting, but not necessarily none: cells that are still out of view keep their old
    // figure.
    EXPECT_LT(pane->cellsWaiting(), waiting);
}

TEST_F(PerformancePageTest, MemoryPaneFigures)
{
    // The values beyond either end read like their neighbours: 0 as 1, and 5 as 4.
    const std::pair<std::int64_t, const char *> levels[] = {{0, "Normal"}, {1, "Normal"}, {2, "Rising"},
                                                            {3, "Rising"}, {4, "High"},   {5, "High"}};
    for (const auto &[level, text] : levels)
        EXPECT_EQ(MemoryPane::pressureText(level), text) << level;

    shownPage();
    model->show(Page::performance);
    // Delivered while the CPU pane is still shown, to see what the sampler is asked for before the
    // memory pane is chosen.
    tick(machine(1.7e9 - 1));
    EXPECT_FALSE(sampler->wanted().memory) << "the CPU pane lists no process by its memory";
    view().select(PerfResource::memory());
    Snapshot s = machine(1.7e9);
    s.system.memory.pressureLevel = 3;
    tick(s);
    EXPECT_TRUE(model->memoryPaneShown());
    EXPECT_TRUE(sampler->wanted().memory) << "its list ranks processes by their memory";
    MemoryPane *pane = view().memoryPane();
    EXPECT_EQ(pane->header()->subtitle(), "16 GB installed");
    EXPECT_EQ(pane->chart()->topLabel(), "16 GB");
    EXPECT_EQ(pane->figure()->value(), "10.52 GB");
    EXPECT_EQ(pane->figure()->valueColor(), DynamicColor::label().resolve(pane->figure()));
    EXPECT_EQ(pane->stats()[0]->value(), "Rising");
    // What is left of the total: 16 - 10.52 = 5.48.
    EXPECT_EQ(pane->stats()[1]->value(), "5.48 GB");
    EXPECT_EQ(pane->pressureChart()->lineColor(), DynamicColor::accent().resolve(pane));

    // Level 4: the figure and the pressure chart turn red. Used beyond the total: nothing available.
    s.system.memory.pressureLevel = 4;
    // Used is now 20 + 1 + 1 = 22 GiB of 16. The remainder has to stop at 0, as a plain
    // subtraction of unsigned counts would wrap to a huge number.
    s.system.memory.app = 20 * GiB;
    s.time += 1;
    tick(s);
    EXPECT_EQ(pane->figure()->valueColor(), DS::critical().resolve(pane->figure()));
    EXPECT_EQ(pane->pressureChart()->lineColor(), DS::critical().resolve(pane));
    EXPECT_EQ(pane->stats()[0]->value(), "High");
    EXPECT_EQ(pane->stats()[1]->value(), "0 B");
}

TEST_F(PerformancePageTest, NetworkPaneFigures)
{
    EXPECT_EQ(NetworkPane::linkSpeedText(0), "Not known");
    EXPECT_EQ(NetworkPane::linkSpeedText(1'000'000'000), "1.0 Gbps");
    EXPECT_EQ(NetworkPane::ipv4Text({}), "None");
    // Of several addresses, the first in the list is the one shown.
    EXPECT_EQ(NetworkPane::ipv4Text({"192.0.2.1", "10.0.0.1"}), "192.0.2.1");

    shownPage();
    auto eth = interface("enp0s31f6", Kind::ethernet, "Ethernet");
    // In bits this is 1,000,000 per second, the 1.0 Mbps of the text. The chart's corner uses the
    // same unit, so a top of 200,000 bytes reads as 1.6 Mbps.
    eth.receiveRate = 125000;
    eth.sendRate = 0;
    eth.ipv4 = {"192.0.2.7"};
    // The first sample only starts the series.
    tick(machine(1.7e9 - 1, {eth}));
    tick(machine(1.7e9, {eth}));
    view().select(PerfResource::network("enp0s31f6"));
    NetworkPane *pane = view().networkPane();
    // Samples of 125,000 B/s: 140,000 rounds up to 200,000.
    EXPECT_EQ(pane->chart()->topLabel(), "1.6 Mbps");
    EXPECT_EQ(pane->received()->text(), "Received 1.0 Mbps");
    EXPECT_EQ(pane->sent()->text(), "Sent 0 Kbps");
    EXPECT_EQ(pane->stats()[0]->value(), "Ethernet (enp0s31f6)");
    EXPECT_EQ(pane->stats()[2]->value(), "192.0.2.7");
    // The sent series is the dashed second line.
    ASSERT_TRUE(pane->chart()->chart()->second());
    // Two samples give one point, as the first only started the series.
    EXPECT_EQ(pane->chart()->chart()->second()->size(), 1u);
    EXPECT_FALSE(pane->received()->dashed());
    EXPECT_TRUE(pane->sent()->dashed());

    // A new interface, idle: the least top, 100,000 B/s.
    auto fresh = interface("wlan0", Kind::wifi, "Wi-Fi");
    tick(machine(1.7e9 + 1, {eth, fresh}));
    // The pane pointer from the first interface is used again below: one pane serves whichever
    // interface is selected.
    view().select(PerfResource::network("wlan0"));
    // 100,000 bytes × 8 = 800,000 bits per second.
    EXPECT_EQ(pane->chart()->topLabel(), "800 Kbps");
    EXPECT_EQ(pane->chart()->chart()->lastValues(), std::vector<double>{0});
}

TEST_F(PerformancePageTest, DiskAndGpuPaneFigures)
{
    Histories h;
    // Even an empty history has a top, so the scale of an idle disk never collapses to zero.
    EXPECT_EQ(DiskPane::top(h), 2'000'000);
    for (int i = 0; i < 60; ++i)
        h.diskRead.append(0);
    // One burst in either direction decides the scale: 30,000,000 is rounded up to 50,000,000.
    h.diskWrite.append(30'000'000);
    EXPECT_EQ(DiskPane::top(h), 50'000'000);
    // The burst leaves the history and the top falls back.
    for (int i = 0; i < 60; ++i)
        h.diskWrite.append(10);
    EXPECT_EQ(DiskPane::top(h), 2'000'000);

    GPUStats gpu;
    gpu.name = "Radeon <i>RX</i>";
    EXPECT_EQ(GpuPane::subtitle(gpu), "Radeon <i>RX</i>");
    gpu.coreCount = 10;
    EXPECT_EQ(GpuPane::subtitle(gpu), "Radeon <i>RX</i>, 10 cores");

    shownPage();
    Snapshot s = machine(1.7e9);
    s.system.disk.readRate = 0;
    s.system.disk.writeRate = 0;
    s.system.disk.isSSD = false;
    // A share of 0.04% is to read as a plain "0%", not as "0.0%". The renderer figure below tests
    // the same.
    s.system.disk.activeTime = 0.0004;
    s.system.gpu.utilization = 0.9;
    s.system.gpu.renderer = 0.0004;
    s.system.gpu.memoryInUse = 512ull << 20;
    tick(s);
    s.time += 1;
    tick(s);
    view().select(PerfResource::disk());
    DiskPane *disk = view().diskPane();
    EXPECT_EQ(disk->figure()->value(), "0 KB/s");
    EXPECT_EQ(disk->figure()->caption(), "right now");
    EXPECT_EQ(disk->read()->text(), "Read 0 KB/s");
    EXPECT_EQ(disk->write()->text(), "Write 0 KB/s");
    EXPECT_EQ(disk->chart()->topLabel(), "1.9 MB/s");
    EXPECT_EQ(disk->stats()[0]->value(), "0%");
    EXPECT_EQ(disk->stats()[3]->value(), "Hard disk");

    view().select(PerfResource::gpu());
    GpuPane *pane = view().gpuPane();
    EXPECT_EQ(pane->header()->subtitle(), "Example GPU");
    EXPECT_EQ(pane->chart()->topLabel(), "100%");
    EXPECT_EQ(pane->stats()[0]->value(), "0%");
    EXPECT_EQ(pane->stats()[2]->value(), "512.0 MB");
    EXPECT_TRUE(pane->stats()[1]->isHidden()) << "no tiler share known: no Tiler stat";
    // Without a tiler share the chart has no second line either.
    EXPECT_FALSE(pane->chart()->chart()->second());

    // The share appears while the pane is already open, so the hidden stat has to come back on an
    // ordinary tick.
    s.system.gpu.tiler = 0.25;
    s.time += 1;
    tick(s);
    EXPECT_FALSE(pane->stats()[1]->isHidden());
    EXPECT_EQ(pane->stats()[1]->value(), "25%");
}

TEST(PerformanceDashboardTest, MemoryBarSegmentGeometry)
{
    struct Case {
        const char *what;
        MemoryStats m;
        std::vector<std::pair<double, double>> xw; // x and width of each segment
    };
    MemoryStats zero;
    MemoryStats small;
    small.total = 1000;
    small.app = 500;
    small.wired = 10; // 2 px of 200: no width, its gaps stay
    small.compressed = 100;
    MemoryStats full;
    full.total = 1000;
    full.app = 400;
    full.wired = 300;
    full.compressed = 200;
    full.cached = 100;
    // The parts now add up to 1500 of 1000, more than the bar can hold.
    MemoryStats over = full;
    over.cached = 600;
    // Each width is the part's share of 200 less a gap of 2, but not below 0, and the next part
    // starts 2 after it ends. For the full bar, 400 of 1000 gives 80 - 2 = 78, and the second part
    // starts at 80. In the last case the cached part would be 118 wide from 180, so it is cut to
    // the 20 that remain.
    const Case cases[] = {
        {"all zero", zero, {{0, 0}, {2, 0}, {4, 0}, {6, 0}}},
        {"a thin part", small, {{0, 98}, {100, 0}, {102, 18}, {122, 0}}},
        {"parts equal to the total", full, {{0, 78}, {80, 58}, {140, 38}, {180, 18}}},
        {"parts above it", over, {{0, 78}, {80, 58}, {140, 38}, {180, 20}}},
    };
    for (const Case &c : cases) {
        const auto segments = MemoryBar::segments(c.m, 200);
        ASSERT_EQ(segments.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(segments[i].x, c.xw[i].first) << c.what << " " << i;
            EXPECT_DOUBLE_EQ(segments[i].width, c.xw[i].second) << c.what << " " << i;
        }
    }
    // The fill exactly reaches the bar's end, with the last gap after it.
    const auto filled = MemoryBar::segments(full, 200);
    EXPECT_DOUBLE_EQ(filled.back().x + filled.back().width + 2, 200);
    std::vector<QString> legend;
    for (const auto &s : MemoryBar::segments(zero, 200))
        legend.push_back(MemoryBar::legendText(s));
    EXPECT_EQ(legend, (std::vector<QString>{"Apps 0 B", "Kernel 0 B", "zram 0 B", "Cached 0 B"}));
}

TEST(PerformanceDashboardTest, ChartCaptionKeyAndFigure)
{
    EXPECT_EQ(ScaledChart::caption(UpdateSpeed::high), "30 seconds");
    EXPECT_EQ(ScaledChart::caption(UpdateSpeed::normal), "60 seconds");
    EXPECT_EQ(ScaledChart::caption(UpdateSpeed::paused), "60 seconds");
    EXPECT_EQ(ScaledChart::caption(UpdateSpeed::low), "4 minutes");

    // The corner shows label(top), never the series' peak.
    ScaledChart chart(200);
    chart.resize(400, 214);
    ScaledChart::Data data;
    // The peak, 0.2, differs from the top, 0.25, so the corner text shows which of the two was
    // used.
    data.values = {0.1, 0.2};
    data.top = 0.25;
    data.label = [](double v) { return QStringLiteral("top %1").arg(v); };
    chart.set(data);
    EXPECT_EQ(chart.topLabel(), "top 0.25");
    EXPECT_EQ(chart.chart()->lastTop(), 0.25);

    Key solid(false);
    Key dashed(true);
    EXPECT_EQ(solid.pen().style(), Qt::SolidLine);
    EXPECT_EQ(solid.pen().color().alphaF(), 1.0f);
    // Qt measures a dash pattern in pen widths, not in pixels.
    EXPECT_EQ(dashed.pen().dashPattern(), (QList<qreal>{1.5, 1.25}));
    // Compared with a tolerance, because QColor keeps alpha as an integer and may not give back
    // exactly 0.6.
    EXPECT_NEAR(dashed.pen().color().alphaF(), 0.6, 0.01);
    // Any other cap would lengthen the dashes and eat into the short gaps.
    EXPECT_EQ(dashed.pen().capStyle(), Qt::FlatCap);

    BigFigure figure;
    figure.set("42%", "in use", false);
    EXPECT_EQ(figure.valueColor(), DynamicColor::label().resolve(&figure));
    // The text is the same as before. Just the last argument turns the figure to the critical
    // colour, and the caption keeps its own.
    figure.set("42%", "in use", true);
    EXPECT_EQ(figure.valueColor(), DS::critical().resolve(&figure));
    EXPECT_EQ(figure.captionColor(), DynamicColor::secondaryLabel().resolve(&figure));
}

TEST_F(PerformancePageTest, TopAppsRankUpdateInPlaceAndAct)
{
    shownPage();
    Snapshot s = machine(1.7e9);
    tick(s);
    TopApps *top = view().cpuPane()->topApps();
    auto rows = top->rows();
    // Three processes but two rows: gamma uses no CPU and is left out.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->title(), "beta");
    EXPECT_EQ(rows[0]->text(), "40%");
    // The meter is not drawn against the whole machine: 40% fills 0.8 of it.
    EXPECT_DOUBLE_EQ(rows[0]->meter()->fraction(), 0.8);
    EXPECT_EQ(top->title(), "Using the most CPU");

    // The meter: below 3 % of the scale shows empty; above it, the meter clamps.
    EXPECT_EQ(TopAppRow::meterFraction(0.029), 0);
    EXPECT_EQ(TopAppRow::meterFraction(0.03), 0.03);
    EXPECT_EQ(TopAppRow::meterFraction(2), 2);
    // NaN fails every ordering comparison, so it needs to end up on the empty side explicitly.
    EXPECT_EQ(TopAppRow::meterFraction(kNaN), 0);

    // A re-order keeps the row objects, and so their hover.
    rows[1]->setHover(true);
    // Alpha goes from 0.2 to 0.9 and passes beta at 0.4, which swaps the two rows.
    s.processes[0].cpu = 0.9;
    s.time += 1;
    tick(s);
    auto again = top->rows();
    ASSERT_EQ(again.size(), 2u);
    // Compares pointers, not titles: the widget that was second must itself have moved to the
    // front.
    EXPECT_EQ(again[0], rows[1]);
    EXPECT_EQ(again[0]->title(), "alpha");
    EXPECT_EQ(&again[0]->group(), &model->top(GroupFigure::cpu)->front().group)
        << "the model's group, held rather than copied into the row";

    // Hover buttons: on and off, End for a group without an app; their calls reach the model.
    TopAppRow *row = again[0];
    row->setHover(true);
    EXPECT_TRUE(row->efficiencyButton()->isVisibleTo(row));
    // The buttons and the meter take turns, so showing one hides the other.
    EXPECT_FALSE(row->meter()->isVisibleTo(row));
    EXPECT_EQ(row->efficiencyButton()->toolTip(), "Efficiency Mode");
    EXPECT_EQ(row->endButton()->toolTip(), "End");
    row->efficiencyButton()->click();
    EXPECT_TRUE(model->isEfficient(row->group()));
    EXPECT_TRUE(row->leafShown()) << "the page refreshes on the model's Efficiency Mode change";
    EXPECT_EQ(row->efficiencyButton()->toolTip(), "Turn off Efficiency Mode");
    row->efficiencyButton()->click();
    EXPECT_FALSE(model->isEfficient(row->group()));
    // The answer is queued before the click, so it is waiting when ending the process asks for
    // confirmation.
    dialogs->answers.push_back(true);
    row->endButton()->click();
    EXPECT_FALSE(actions->log.isEmpty());
    // Process 10 is alpha, the row at the front since the swap.
    EXPECT_TRUE(actions->log.last().startsWith("end 10")) << actions->log.join(" | ").toStdString();
    // The menu is handed to the caller, so the test owns and deletes it.
    std::unique_ptr<QMenu> menu(row->buildMenu());
    EXPECT_FALSE(menu->actions().isEmpty());

    // Nothing using any: the message instead of rows.
    for (auto &p : s.processes)
        p.cpu = 0;
    s.time += 1;
    tick(s);
    EXPECT_TRUE(top->rows().empty());
    EXPECT_TRUE(top->showsNothing());
}

// A re-order moves rows under a still pointer, which sends them no enter or leave: the row now under the pointer
// takes the hover and the other drops it; with the pointer away from the list, no row keeps one (and the display
// isn't asked where the pointer is).
TEST_F(PerformancePageTest, TopAppsHoverFollowsThePointerAcrossAReorder)
{
    shownPage();
    Snapshot s = machine(1.7e9);
    tick(s);
    QApplication::processEvents();
    TopApps *top = view().cpuPane()->topApps();
    const auto rows = top->rows();
    ASSERT_EQ(rows.size(), 2u);
    // Maps the pointer's place on the display into the row, which gives the expected hover without
    // relying on the row's own state.
    const auto underPointer = [](const TopAppRow *row) {
        return row->rect().contains(row->mapFromGlobal(QCursor::pos()));
    };
    // Both rows hovered as though neither had been told it left, then the first one's processor share set, which
    // reorders the list.
    const auto reorder = [&](double firstCpu) {
        for (TopAppRow *row : rows)
            row->setHover(true);
        s.processes[0].cpu = firstCpu;
        s.time += 1;
        tick(s);
        return top->rows();
    };
    // The pointer on the list, as its entering marks it.
    QCursor::setPos(rows[0]->mapToGlobal(rows[0]->rect().center()));
    top->setAttribute(Qt::WA_UnderMouse, true);
    auto again = reorder(0.9);
    // Beta was first and alpha second, so 0.9 for alpha reverses the list.
    ASSERT_EQ(again, (std::vector<TopAppRow *>{rows[1], rows[0]}));
    // No events are processed between the tick and this check, so the rows must already have their
    // new places by then.
    EXPECT_LT(again[0]->y(), again[1]->y()) << "laid out in their new order";
    // Two different answers mean that exactly one row is under the pointer. With equal answers the
    // loop below would prove little.
    ASSERT_NE(underPointer(again[0]), underPointer(again[1])) << "the pointer on one of the rows";
    for (const TopAppRow *row : again)
        EXPECT_EQ(row->hover(), underPointer(row)) << row->title().toStdString();

    // The pointer gone from the list.
    top->setAttribute(Qt::WA_UnderMouse, false);
    // The pointer itself hasn't moved and may still lie over a row. Only the list's mark is gone,
    // so hover must follow the mark. With 0.1 alpha falls behind beta and the first order returns.
    again = reorder(0.1);
    ASSERT_EQ(again, rows);
    EXPECT_LT(again[0]->y(), again[1]->y());
    for (const TopAppRow *row : again)
        EXPECT_FALSE(row->hover()) << row->title().toStdString();
}

TEST_F(PerformancePageTest, AppRowsSayQuit)
{
    shownPage();
    // The app has the pid of beta, the busiest process, so the first row's group has an app behind
    // it and its button says Quit instead of End.
    Snapshot s = machine(1.7e9);
    AppInfo app;
    app.pid = 11;
    app.name = "Beta <b>App</b>";
    app.bundleID = "org.example.Beta";
    s.apps = {app};
    tick(s);
    auto rows = view().cpuPane()->topApps()->rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]->group().app->pid, 11);
    EXPECT_EQ(rows[0]->endButton()->toolTip(), "Quit");
}

} // namespace

// A tile's chart draws the ground it lies on itself, so its frames repaint it alone: the selected tile's card or the
// page's canvas, and nothing over the translucent hover. Either way it must show what a clear chart shows there.
TEST(PerformanceTileTest, TheChartDrawsTheTilesGroundAsItWouldShowThrough)
{
    // Paints the page's canvas colour behind the tile, so that a see-through chart has the right
    // ground to show.
    struct Canvas : QWidget {
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DS::canvas().resolve(this)); }
    };
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    std::vector<double> values;
    // A wave between 0.1 and 0.9, so the line crosses much of the chart and differences in the
    // ground next to it would show.
    for (int i = 0; i < 61; ++i)
        values.push_back(0.5 + 0.4 * std::sin(i / 5.0));
    enum class State { plain, selected, hovered, selectedAndHovered };
    for (const bool dark : {false, true}) {
        appearance.setOverride(dark);
        for (const State state : {State::plain, State::selected, State::hovered, State::selectedAndHovered}) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark " : "light ") << static_cast<int>(state));
            Canvas canvas;
            canvas.resize(262, 90);
            auto *tile = new PerfTile(&canvas);
            tile->setGeometry(12, 10, 238, 70);
            // The tile is never shown in a window, so its layout is applied by hand to give the
            // chart its size before it is set and drawn.
            tile->layout()->activate();
            const bool selected = state == State::selected || state == State::selectedAndHovered;
            tile->set({PerfResource::cpu(), QStringLiteral("CPU"), QStringLiteral("40%"), values, 1, 0}, 1, 1,
                      selected);
            if (state == State::hovered || state == State::selectedAndHovered) {
                // No pointer is involved: the event is sent directly and handled before sendEvent
                // returns, so it can live on the stack.
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(tile, &enter);
            }
            // The one case without a ground of its own is hover on an unselected tile. When the
            // tile is both selected and hovered, the chart is still opaque.
            EXPECT_EQ(tile->chart()->testAttribute(Qt::WA_OpaquePaintEvent), state != State::hovered);
            const QImage drawn = canvas.grab().toImage();
            // Without a backdrop the chart is clear and shows what lies beneath. Nothing else
            // changes between the two pictures, so they must match pixel for pixel.
            tile->chart()->setBackdrop(std::nullopt);
            EXPECT_EQ(drawn, canvas.grab().toImage());
        }
    }
    // The override is shared by the whole process, so the earlier one is put back for the tests
    // that follow.
    appearance.setOverride(before);
}
