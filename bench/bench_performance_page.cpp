// The Performance page's work per tick on the main thread, the real page on the offscreen platform: the model's
// intake of a 2,000-process snapshot (3,000 where one app holds a thousand), the refresh of the tiles and the shown
// pane that the tick brings, and a repaint of the page. Once per pane, and for the per-core grid at 8 and 64 cores.
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "model/AppModel.h"
#include "model/Dialogs.h"
#include "platform/SettingsStore.h"
#include "ui/pages/performance/CpuPane.h"
#include "ui/pages/performance/PerformancePage.h"
#include "ui/pages/performance/PerformanceTaskView.h"

#include "QuietModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace corvint;

namespace {

// 2,000 processes in 60 apps and their helpers, and `crowd` more of the first app, as a build's or a browser's many
// workers; `cores` cores, two interfaces, a busy disk.
Snapshot synthetic(int tick, int cores, int crowd = 0)
{
    Snapshot snap;
    snap.time = 1.7e9 + tick;
    const double wave = 0.5 + 0.4 * std::sin(tick / 5.0);
    for (std::int32_t pid = 10; pid < 2010; ++pid) {
        const std::int32_t app = 10 + (pid - 10) % 60;
        ProcSample p(pid, 1, 1000, "me", QStringLiteral("proc%1").arg(pid % 97),
                     QStringLiteral("/usr/lib/app%1/proc%2").arg(app).arg(pid % 97), app, 1.7e9, false, true, true);
        p.cpu = 0.0004 * (pid % 13) * wave;
        p.memory = std::uint64_t(pid % 50) << 20;
        p.diskReadRate = 1000.0 * (pid % 7);
        p.netInRate = 500.0 * (pid % 3);
        p.gpu = pid % 101 == 0 ? 0.01 : 0;
        snap.processes.push_back(p);
    }
    for (std::int32_t pid = 2010; pid < 2010 + crowd; ++pid) {
        ProcSample p(pid, 10, 1000, "me", QStringLiteral("worker"), QStringLiteral("/usr/lib/app10/worker"), 10, 1.7e9,
                     false, true, true);
        p.cpu = 0.00002 * wave;
        p.memory = 8ull << 20;
        snap.processes.push_back(p);
    }
    for (int a = 0; a < 60; ++a) {
        AppInfo info;
        info.pid = 10 + a;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        snap.apps.push_back(info);
    }
    SystemStats &s = snap.system;
    s.cpu.total = wave * 0.5;
    for (int c = 0; c < cores; ++c)
        s.cpu.perCore.push_back(std::fmod(wave * (c + 1) * 0.13, 1.0));
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    s.memory.cached = 4ull << 30;
    s.disk.readRate = 4e7 * wave;
    s.disk.writeRate = 1e7;
    NetworkInterfaceStats wifi("wlan0", "Wi-Fi", NetworkInterfaceStats::Kind::wifi);
    wifi.receiveRate = 1e6 * wave;
    NetworkInterfaceStats eth("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet);
    s.networks = {wifi, eth};
    s.gpu.utilization = 0.2 * wave;
    s.processCount = 2000 + crowd;
    return snap;
}

struct Page : bench::QuietModel {
    std::unique_ptr<PerformancePage> page;
    std::unique_ptr<QWidget> window;

    Page(const PerfResource &resource, bool cores, int coreCount, int crowd)
    {
        model->setCpuShowsCores(cores);
        page = std::make_unique<PerformancePage>(*model);
        page->view()->resize(1180, 860);
        model->setWindowState(AppModel::WindowState::visible);
        page->view()->show();
        // A full minute of history, as on a page that has been open a while.
        for (int i = 0; i < 61; ++i)
            sampler->deliver(synthetic(i, coreCount, crowd));
        page->taskView()->select(resource);
        QApplication::processEvents();
    }
};

void tickLoop(benchmark::State &state, const PerfResource &resource, bool cores, int coreCount, bool shown = true,
              int crowd = 0)
{
    Page p(resource, cores, coreCount, crowd);
    if (!shown)
        p.model->setWindowState(AppModel::WindowState::hidden);
    int tick = 100;
    const int before = p.page->taskView()->refreshCount();
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = synthetic(tick++, coreCount, crowd); // made by the sampler on its own thread
        state.ResumeTiming();
        p.sampler->deliver(std::move(snapshot));
        if (shown)
            p.page->view()->repaint();
    }
    state.counters["refreshes"] = double(p.page->taskView()->refreshCount() - before);
    if (cores)
        state.counters["cellsWaiting"] = double(p.page->taskView()->cpuPane()->cellsWaiting());
}

// The model's intake alone, the page inactive: what the page adds is the difference.
void BM_ingestOnly(benchmark::State &state)
{
    tickLoop(state, PerfResource::cpu(), false, 8, false);
}
void BM_tickCpu(benchmark::State &state)
{
    tickLoop(state, PerfResource::cpu(), false, 8);
}
// One app of 1,000 processes among those using the most: its list row holds them all.
void BM_tickCpuCrowd(benchmark::State &state)
{
    tickLoop(state, PerfResource::cpu(), false, 8, true, 1000);
}
void BM_tickCpuCores(benchmark::State &state)
{
    tickLoop(state, PerfResource::cpu(), true, int(state.range(0)));
}
void BM_tickMemory(benchmark::State &state)
{
    tickLoop(state, PerfResource::memory(), false, 8);
}
void BM_tickDisk(benchmark::State &state)
{
    tickLoop(state, PerfResource::disk(), false, 8);
}
void BM_tickNetwork(benchmark::State &state)
{
    tickLoop(state, PerfResource::network("wlan0"), false, 8);
}
void BM_tickGpu(benchmark::State &state)
{
    tickLoop(state, PerfResource::gpu(), false, 8);
}

} // namespace

BENCHMARK(BM_ingestOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickCpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickCpuCrowd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickCpuCores)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickNetwork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tickGpu)->Unit(benchmark::kMillisecond);
