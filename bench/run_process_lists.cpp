// The user interface's work per tick with the All Processes page showing (2,000 processes on flat rows, the default
// columns) and then with App History showing (the same desktop's ~600 groups): the model's intake of the snapshot,
// the page's rebuild, the table's update and the repaint of the visible rows, each real page offscreen in a
// 1180 x 740 window. Each tick 5 % of the processes are replaced and every figure and total grows.
// Prints the median and 95th percentile of the whole tick, the same for the main thread's own processor time (which
// a busy host disturbs far less than the wall clock), and the mean per tick of each timed step.
//
// Usage: corvint_run_process_lists [ticks]   (offscreen; build it in Release)
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "ui/pages/AppHistoryPage.h"
#include "ui/pages/DetailsPage.h"

#include "QuietModel.h"
#include "SyntheticDesktop.h"
#include "TickStats.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace corvint;

namespace {

using bench::msSince;

double threadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

using bench::percentile;

template <typename PageType> void measure(const char *title, const std::vector<const char *> &labels, int ticks)
{
    bench::QuietModel quiet;
    AppModel &model = *quiet.model;
    bench::StillSampler *sampler = quiet.sampler;

    PageType page(model);
    page.grid().setFadesRows(false);
    QWidget window;
    window.resize(1180, 740);
    page.view()->setParent(&window);
    page.view()->setGeometry(window.rect());
    page.view()->show();
    window.show();
    QCoreApplication::processEvents(); // exposed: repaint() draws from now on
    model.setWindowState(AppModel::WindowState::visible);

    Snapshot snapshot = SyntheticDesktop::synthetic(2000);
    sampler->deliver(snapshot);
    QCoreApplication::sendPostedEvents();
    page.pageDidAppear();
    window.repaint();

    std::mt19937 rng(11);
    std::int32_t next = 0;
    for (const ProcSample &p : snapshot.processes)
        next = std::max(next, p.pid + 1);
    std::uniform_real_distribution<double> share(0, 0.02);

    std::map<std::string, double> sums;
    std::vector<double> totals;
    std::vector<double> cpuTotals;
    double intake = 0;
    const int warmup = 20;
    for (int t = 0; t < warmup + ticks; ++t) {
        snapshot.time += 1;
        // 5 % of the processes end and as many new ones start, beyond the first two (init and kthreadd).
        const std::size_t count = snapshot.processes.size();
        for (std::size_t i = 0; i < count / 20; ++i) {
            ProcSample &p = snapshot.processes[2 + rng() % (count - 2)];
            const std::int32_t pid = next++;
            p.pid = pid;
            p.responsiblePid = pid;
            p.startTime = snapshot.time;
            p.cpuTime = 0;
            p.diskWriteTotal = 0;
        }
        for (ProcSample &p : snapshot.processes) {
            p.cpu = share(rng);
            p.cpuTime += p.cpu;
            p.memory = (rng() % 400) << 20;
            p.diskReadRate = static_cast<double>(rng() % 100000);
            p.diskWriteTotal += rng() % 100000;
            p.netInRate = static_cast<double>(rng() % 10000);
            p.netInTotal += static_cast<std::uint64_t>(p.netInRate);
        }
        snapshot.system.cpu.total = share(rng) * 30;
        Snapshot tick = snapshot; // made by the sampler on its own thread

        const double cpuStart = threadMs();
        const auto start = std::chrono::steady_clock::now();
        sampler->deliver(std::move(tick));
        const double modelMs = msSince(start);
        std::map<std::string, double> before;
        for (const char *label : labels)
            before[label] = UITiming::total(label);
        QCoreApplication::sendPostedEvents(); // the ticks signal reaches the page
        window.repaint();
        const double ms = msSince(start);
        const double cpuMs = threadMs() - cpuStart;
        if (t < warmup)
            continue;
        totals.push_back(ms);
        cpuTotals.push_back(cpuMs);
        intake += modelMs;
        for (const char *label : labels)
            sums[label] += UITiming::total(label) - before[label];
    }

    std::printf("%s, %zu processes, %zu groups, %zu rows, %d ticks\n", title, snapshot.processes.size(),
                model.groups().size(), page.grid().roots().size(), ticks);
    std::printf("per tick: median %.2f ms, p95 %.2f ms (intake, rebuild, update, repaint)\n", percentile(totals, 0.5),
                percentile(totals, 0.95));
    std::printf("main thread's processor time per tick: median %.2f ms, p95 %.2f ms\n", percentile(cpuTotals, 0.5),
                percentile(cpuTotals, 0.95));
    std::printf("  %-26s %.3f ms\n", "model intake", intake / ticks);
    for (const char *label : labels)
        std::printf("  %-26s %.3f ms\n", label, sums[label] / ticks);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    UITiming::setOn(true);
    measure<DetailsPage>("All Processes page",
                         {"details.rows", "grid.update", "grid.sort", "grid.adopt", "grid.remove", "grid.diff",
                          "grid.refresh", "details.rebuild(total)", "cell.draw"},
                         ticks);
    measure<AppHistoryPage>("App History page",
                            {"history.rows", "grid.update", "grid.sort", "grid.adopt", "grid.remove", "grid.diff",
                             "grid.refresh", "history.rebuild(total)", "cell.draw"},
                            ticks);
    return 0;
}
