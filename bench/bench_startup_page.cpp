// The Startup Apps page's own work: rebuild() of 500 items (grouping, the tree, the table's update) with and without
// a search, and the cells of the visible rows (25 rows, every column) right after a new snapshot of 2,000
// processes, which includes making the page's pid index once. Offscreen, in a 900 x 600 view.
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "model/AppModel.h"
#include "model/Dialogs.h"
#include "platform/SettingsStore.h"
#include "ui/pages/StartupPage.h"
#include "ui/table/GridTableController.h"

#include "QuietModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace corvint;

namespace {

// 500 items: a fifth alone, the rest in vendor groups of four; every other one running.
std::vector<StartupItem> items()
{
    std::vector<StartupItem> out;
    for (int i = 0; i < 500; ++i) {
        StartupItem item;
        item.id = QStringLiteral("/etc/systemd/system/unit%1.service").arg(i);
        item.name = QStringLiteral("Unit %1").arg(i);
        item.displayName = item.name;
        item.publisher = QStringLiteral("Vendor %1").arg(i / 4);
        item.label = QStringLiteral("unit%1.service").arg(i);
        item.kind = StartupItem::Kind(i % 4);
        item.enabled = i % 3 != 0;
        item.canToggleHere = true;
        item.missing = i % 50 == 0;
        // Multiples of five get no vendor key. The others share one per twenty indexes: 21 to 24,
        // 26 to 29, 31 to 34 and 36 to 39 all get vendor1, so sixteen items have the same key.
        if (i % 5 != 0) {
            item.vendorKey = QStringLiteral("vendor%1").arg(i / 20);
            item.vendorName = QStringLiteral("Vendor %1").arg(i / 20);
        }
        // Steps of three keep the pids of different items apart: item 2 has 1006 and 1007, item 4
        // has 1012 and 1013. Against pids 1 to 2000, item 332 is the last one found (1996 and
        // 1997); later items name processes the snapshot does not hold.
        if (i % 2 == 0)
            item.runningPids = {1000 + i * 3, 1001 + i * 3};
        out.push_back(std::move(item));
    }
    return out;
}

Snapshot processes(int count)
{
    Snapshot snap;
    snap.time = 1.7e9;
    for (int pid = 1; pid <= count; ++pid) {
        ProcSample s(pid, 1, 1000, QStringLiteral("me"), QStringLiteral("p%1").arg(pid), QStringLiteral("/usr/bin/p"),
                     pid, 1.7e9, false, true, true);
        s.cpu = 0.001 * (pid % 13);
        s.memory = std::uint64_t(pid % 97) << 20;
        snap.processes.push_back(std::move(s));
    }
    return snap;
}

struct Fixture : bench::QuietModel {
    std::unique_ptr<StartupPage> page;

    Fixture()
    {
        StartupPage::Openers none;
        page = std::make_unique<StartupPage>(*model, none);
        page->grid().setFadesRows(false);
        page->view()->resize(900, 600);
        sampler->deliver(processes(2000));
        model->setStartupItems(items());
    }
    // The page was built on *model, so it has to go first. Left to its member destructor, it would
    // outlive the model reset in this body.
    ~Fixture()
    {
        page.reset();
        model.reset();
    }
};

void BM_rebuild(benchmark::State &state)
{
    Fixture f;
    // The text is in the id and label of 111 items (1, 10 to 19 and 100 to 199), but not in their
    // names, which have a space before the number.
    const QString query = state.range(0) ? QStringLiteral("unit1") : QString();
    f.page->searchChanged(query);
    for (auto _ : state)
        f.page->rebuild();
    state.counters["rows"] = double(f.page->grid().roots().size());
    state.SetLabel(query.isEmpty() ? "no query" : "query \"unit1\"");
}
BENCHMARK(BM_rebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_visibleCellsAfterASnapshot(benchmark::State &state)
{
    Fixture f;
    f.page->rebuild();
    const Snapshot snapshot = processes(2000);
    GridNode::List visible = f.page->grid().roots();
    // The minimum only lets the list shrink: growing it to 25 would add empty pointers, which the
    // loop below dereferences.
    visible.resize(std::min<std::size_t>(visible.size(), 25));
    std::size_t cells = 0;
    for (auto _ : state) {
        // Copying and delivering the snapshot stay off the clock. Delivery consumes its argument,
        // so each iteration needs a fresh copy.
        state.PauseTiming();
        Snapshot tick = snapshot;
        f.sampler->deliver(std::move(tick));
        state.ResumeTiming();
        for (const GridNode::Ptr &node : visible) {
            for (const GridColumn &column : StartupPage::columns()) {
                benchmark::DoNotOptimize(f.page->cell(*node, column.id));
                ++cells;
            }
        }
    }
    // Averaged over the iterations, this is the rows taken times the number of columns.
    state.counters["cells"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_visibleCellsAfterASnapshot)->Unit(benchmark::kMicrosecond);

} // namespace
