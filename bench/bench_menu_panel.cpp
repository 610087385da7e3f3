// The tray's work per tick on the main thread. With the panel open: the model's intake of a snapshot of 2,000
// processes, the readout, the panel's refresh and its repaint, against the 5 ms a tick may take. With the panel
// closed: the readout alone, per style ("menubar.render").
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "model/AppModel.h"
#include "model/Dialogs.h"
#include "platform/SettingsStore.h"
#include "ui/tray/MenuBarController.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/TrayIcon.h"

#include "QuietModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

class QuietTray final : public TrayIcon {
public:
    void setIcon(const QIcon &) override { ++icons; }
    void setToolTip(const QString &) override {}
    void setVisible(bool) override {}
    QRect geometry() const override { return QRect(1400, 0, 24, 24); }
    int icons = 0;
};

// A desktop's worth of processes: 30 apps with helpers, and daemons, each using a little.
Snapshot synthetic(int count, int tick)
{
    Snapshot snap;
    snap.time = 1.7e9 + tick;
    for (int a = 0; a < 30; ++a) {
        AppInfo info;
        info.pid = 1000 + a;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        snap.apps.push_back(info);
    }
    for (int i = 0; i < count; ++i) {
        const std::int32_t pid = 1000 + i;
        const QString name = i < 30 ? QStringLiteral("app%1").arg(i) : QStringLiteral("daemon%1").arg(i);
        ProcSample s(pid, 1, 1000, QStringLiteral("me"), name, QStringLiteral("/usr/bin/") + name, i < 30 ? pid : pid,
                     1.7e9, false, true, true);
        s.cpu = 0.0005 * ((i * 7 + tick) % 13);
        s.memory = std::uint64_t((i * 31 + tick) % 97) << 20;
        snap.processes.push_back(s);
    }
    SystemStats &s = snap.system;
    s.cpu.total = 0.2 + 0.01 * (tick % 20);
    s.cpu.perCore.assign(8, s.cpu.total);
    s.memory.total = 16ull << 30;
    s.memory.app = (6ull << 30) + (std::uint64_t(tick % 50) << 20);
    s.disk.readRate = 1e5 * (tick % 7);
    NetworkInterfaceStats eth("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet);
    eth.receiveRate = 1e4 * (tick % 11);
    s.networks = {eth};
    s.processCount = count;
    return snap;
}

struct Fixture : bench::QuietModel {
    std::unique_ptr<MenuBarController> controller;

    explicit Fixture(MenuBarStyle style)
    {
        model->setMenuBarStyle(style);
        controller = std::make_unique<MenuBarController>(
            *model, MenuBarController::Tray{[] { return true; }, [] { return std::make_unique<QuietTray>(); }, {}});
        controller->apply();
    }
};

void BM_panelOpenTick(benchmark::State &state)
{
    Fixture f(MenuBarStyle::cpuGraph);
    const int count = int(state.range(0));
    for (int i = 0; i < 61; ++i)
        f.sampler->deliver(synthetic(count, i)); // a full minute of history
    f.controller->openPanel();
    QApplication::processEvents();
    int tick = 61;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = synthetic(count, tick++);
        state.ResumeTiming();
        f.sampler->deliver(std::move(snapshot)); // intake, readout and the panel's refresh
        f.controller->panel()->repaint();
    }
    state.counters["groups"] = double(f.model->groups().size());
}
BENCHMARK(BM_panelOpenTick)->Arg(2000)->Unit(benchmark::kMillisecond);

// The same ticks with the panel closed: the intake and the readout, what the panel adds to is the difference.
void BM_panelClosedTick(benchmark::State &state)
{
    Fixture f(MenuBarStyle::cpuGraph);
    const int count = int(state.range(0));
    for (int i = 0; i < 61; ++i)
        f.sampler->deliver(synthetic(count, i));
    int tick = 61;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = synthetic(count, tick++);
        state.ResumeTiming();
        f.sampler->deliver(std::move(snapshot));
    }
}
BENCHMARK(BM_panelClosedTick)->Arg(2000)->Unit(benchmark::kMillisecond);

// The readout alone: what every tick costs with the panel closed.
void BM_render(benchmark::State &state)
{
    Fixture f(static_cast<MenuBarStyle>(state.range(0)));
    for (int i = 0; i < 61; ++i)
        f.sampler->deliver(synthetic(0, i));
    int tick = 61;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot snapshot = synthetic(0, tick++);
        state.ResumeTiming();
        f.sampler->deliver(std::move(snapshot));
    }
    state.SetLabel(rawValue(f.model->menuBarStyle()).toStdString());
}
BENCHMARK(BM_render)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
