// The model's work per tick on the main thread: AppModel's intake of one snapshot of 2,000 processes (grouping,
// histories, pruning, the ticks signal with nobody listening), at full detail and at system detail.
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "platform/SettingsStore.h"
#include "ui/AppModel.h"
#include "ui/Dialogs.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <random>

using namespace corvint;

namespace {

constexpr std::uint32_t kMe = 1000;

class StillSampler final : public SamplerControl {
public:
    void start(double, Detail) override {}
    void stop() override {}
    void refreshNow() override {}
};

ProcSample make(std::int32_t pid, std::int32_t ppid, const QString &name, std::int32_t responsible, std::uint32_t uid,
                std::optional<QString> path)
{
    ProcSample s(pid, ppid, uid, uid == kMe ? QStringLiteral("me") : QStringLiteral("root"), name, std::move(path),
                 responsible, 1.7e9 + pid, false, uid == kMe, true);
    s.cpu = 0.001 * (pid % 7);
    s.memory = std::uint64_t(pid % 97) << 20;
    s.threads = 1 + pid % 9;
    return s;
}

// A desktop's worth: 30 apps with helpers joined by responsibility, parent chains or install folder; kernel
// threads; the user's and the system's daemons, some of them copies of one program.
Snapshot synthetic(int count)
{
    std::mt19937 rng(7);
    Snapshot snap;
    snap.time = 1.7e9;
    std::int32_t next = 3;
    snap.processes.push_back(make(1, 0, "systemd", 1, 0, QStringLiteral("/usr/lib/systemd/systemd")));
    snap.processes.push_back(make(2, 0, "kthreadd", 2, 0, std::nullopt));
    for (int a = 0; a < 30; ++a) {
        const QString folder = QStringLiteral("/usr/lib/app%1").arg(a);
        const std::int32_t appPid = next++;
        snap.processes.push_back(make(appPid, 1, QStringLiteral("app%1").arg(a), appPid, kMe, folder + "/app"));
        AppInfo info;
        info.pid = appPid;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        info.bundlePath = folder;
        snap.apps.push_back(info);
        std::int32_t parent = appPid;
        for (int i = 0; i < count * 2 / 5 / 30 - 1; ++i) {
            const std::int32_t pid = next++;
            const QString name = QStringLiteral("helper%1").arg(i % 6);
            if (i % 3 == 0) {
                snap.processes.push_back(make(pid, 1, name, appPid, kMe, folder + "/" + name));
            } else if (i % 3 == 1) {
                snap.processes.push_back(make(pid, parent, name, pid, kMe, "/usr/bin/" + name));
                parent = pid;
            } else {
                snap.processes.push_back(make(pid, 1, name, pid, kMe, folder + "/lib/" + name));
            }
        }
    }
    for (int i = 0; i < count * 3 / 20; ++i)
        snap.processes.push_back(make(next++, 2, QStringLiteral("kworker/%1:%2").arg(i % 8).arg(i % 3), 2, 0, {}));
    static const char *const names[] = {"bash", "python3", "node", "sshd", "cron", "dbus-daemon", "agetty", "git"};
    while (int(snap.processes.size()) < count) {
        const std::int32_t pid = next++;
        const std::uint32_t uid = rng() % 5 < 3 ? kMe : 0;
        const QString name = rng() % 5 < 2 ? QString::fromUtf8(names[rng() % 8]) : QStringLiteral("daemon%1").arg(pid);
        snap.processes.push_back(make(pid, 1, name, pid, uid, "/usr/bin/" + name));
    }

    SystemStats &s = snap.system;
    s.cpu.total = 0.2;
    s.cpu.perCore.assign(8, 0.2);
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    for (const char *n : {"lo", "eth0", "wlan0"})
        s.networks.emplace_back(n, n, NetworkInterfaceStats::Kind::other);
    s.processCount = count;
    s.threadCount = count * 4;
    return snap;
}

struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    StillSampler *sampler = nullptr;
    std::unique_ptr<AppModel> model;

    Fixture()
    {
        auto still = std::make_unique<StillSampler>();
        sampler = still.get();
        AppModel::Services services;
        services.sampler = std::move(still);
        services.defaults = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
        services.dialogs = std::make_unique<MessageBoxDialogs>();
        services.timers = std::make_unique<ManualExecutor>(clock);
        model = std::make_unique<AppModel>(std::move(services));
    }
};

void BM_ingestFull(benchmark::State &state)
{
    Fixture f;
    const Snapshot snapshot = synthetic(int(state.range(0)));
    f.sampler->onSnapshot(snapshot); // the first one adds no history
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot tick = snapshot; // made by the sampler on its own thread
        state.ResumeTiming();
        f.sampler->onSnapshot(std::move(tick));
        groups = f.model->groups().size();
    }
    state.counters["groups"] = double(groups);
    state.counters["processes"] = double(snapshot.processes.size());
}
BENCHMARK(BM_ingestFull)->Arg(2000)->Unit(benchmark::kMillisecond);

// Window minimized or hidden: the last full list and its groups are kept.
void BM_ingestSystemOnly(benchmark::State &state)
{
    Fixture f;
    f.sampler->onSnapshot(synthetic(int(state.range(0))));
    Snapshot systemTick = synthetic(0);
    systemTick.processes.clear();
    systemTick.apps.clear();
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot tick = systemTick;
        state.ResumeTiming();
        f.sampler->onSnapshot(std::move(tick));
    }
}
BENCHMARK(BM_ingestSystemOnly)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
