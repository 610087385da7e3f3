// The user interface's work per tick with the Processes page showing: the model's intake of a snapshot of 2,000
// processes (about 600 groups) or as many as asked, the page's rebuild, the table's update and the repaint of the
// visible rows, the real page offscreen in a 1180 x 740 window. Each tick 5 % of the processes (or the share asked, as
// a build's churn replaces most of them) are replaced and every figure changes. Prints the median and 95th percentile
// of the whole tick and the mean per tick of each timed step.
//
// Usage: corvint_run_processes_page [ticks] [processes] [percent replaced a tick]   (offscreen; build it in Release)
#include "core/UITiming.h"
#include "ui/pages/ProcessesPage.h"

#include "QuietModel.h"
#include "SyntheticDesktop.h"
#include "TickStats.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

using namespace corvint;

using bench::msSince;
using bench::percentile;

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    const int processes = argc > 2 ? std::max(100, std::atoi(argv[2])) : 2000;
    const int replaced = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 100) : 5;
    UITiming::setOn(true);

    bench::QuietModel quiet;
    AppModel &model = *quiet.model;
    bench::StillSampler *sampler = quiet.sampler;

    ProcessesPage page(model);
    page.grid().setFadesRows(false);
    QWidget window;
    window.resize(1180, 740);
    page.view()->setParent(&window);
    page.view()->setGeometry(window.rect());
    page.view()->show();
    window.show();
    QCoreApplication::processEvents(); // exposed: repaint() draws from now on
    model.setWindowState(AppModel::WindowState::visible);

    Snapshot snapshot = SyntheticDesktop::synthetic(processes);
    sampler->deliver(snapshot);
    QCoreApplication::sendPostedEvents();
    page.pageDidAppear();
    window.repaint();

    std::mt19937 rng(11);
    std::int32_t next = 0;
    for (const ProcSample &p : snapshot.processes)
        next = std::max(next, p.pid + 1);
    std::uniform_real_distribution<double> share(0, 0.02);

    const char *const labels[] = {"processes.tree",           "grid.update", "grid.diff", "grid.refresh",
                                  "processes.rebuild(total)", "cell.draw"};
    std::map<std::string, double> sums;
    std::vector<double> totals;
    double intake = 0;
    const int warmup = 20;
    for (int t = 0; t < warmup + ticks; ++t) {
        snapshot.time += 1;
        // That share of the processes end and as many new ones start, beyond the first two (init and kthreadd).
        const std::size_t count = snapshot.processes.size();
        for (std::size_t i = 0; i < count * static_cast<std::size_t>(replaced) / 100; ++i) {
            ProcSample &p = snapshot.processes[2 + rng() % (count - 2)];
            const std::int32_t pid = next++;
            p.pid = pid;
            p.responsiblePid = pid;
            p.startTime = 1.7e9 + pid;
        }
        for (ProcSample &p : snapshot.processes) {
            p.cpu = share(rng);
            p.memory = (rng() % 400) << 20;
            p.diskReadRate = static_cast<double>(rng() % 100000);
            p.netInRate = static_cast<double>(rng() % 10000);
        }
        snapshot.system.cpu.total = share(rng) * 30;
        Snapshot tick = snapshot; // made by the sampler on its own thread

        const auto start = std::chrono::steady_clock::now();
        sampler->deliver(std::move(tick));
        const double modelMs = msSince(start);
        std::map<std::string, double> before;
        for (const char *label : labels)
            before[label] = UITiming::total(label);
        QCoreApplication::sendPostedEvents(); // the ticks signal reaches the page
        window.repaint();
        const double ms = msSince(start);
        if (t < warmup)
            continue;
        totals.push_back(ms);
        intake += modelMs;
        for (const char *label : labels)
            sums[label] += UITiming::total(label) - before[label];
    }

    std::printf("Processes page, %zu processes, %zu groups, %d ticks, %d %% replaced a tick\n",
                snapshot.processes.size(), model.groups().size(), ticks, replaced);
    std::printf("per tick: median %.2f ms, p95 %.2f ms (intake, rebuild, update, repaint)\n", percentile(totals, 0.5),
                percentile(totals, 0.95));
    std::printf("  %-26s %.3f ms\n", "model intake", intake / ticks);
    for (const char *label : labels)
        std::printf("  %-26s %.3f ms\n", label, sums[label] / ticks);
    return 0;
}
