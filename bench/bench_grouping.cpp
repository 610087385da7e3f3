#include "core/DisplayNames.h"
#include "core/ProcessGrouper.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using namespace corvint;

namespace {

constexpr std::uint32_t kMe = 1000;
constexpr int kApps = 30;

struct Snapshot {
    std::vector<ProcSample> samples;
    std::vector<AppInfo> apps;
};

ProcSample make(std::int32_t pid, std::int32_t ppid, QString name, std::int32_t responsible, std::uint32_t uid,
                std::optional<QString> path)
{
    ProcSample s;
    s.pid = pid;
    s.ppid = ppid;
    s.name = std::move(name);
    s.responsiblePid = responsible;
    s.uid = uid;
    s.isCurrentUser = uid == kMe;
    s.path = std::move(path);
    s.cpu = 0.001 * (pid % 7);
    s.memory = 1u << 20;
    return s;
}

// A desktop's worth of processes: 30 apps whose helpers join them by responsibility, by a deep parent chain or
// only by their install folder; kernel threads under kthreadd; copies of shells and daemons to fold; the rest
// spread over the user's background and system processes.
Snapshot synthetic(int count)
{
    std::mt19937 rng(42);
    Snapshot snap;
    std::int32_t next = 3;
    snap.samples.push_back(make(1, 0, "systemd", 1, 0, QStringLiteral("/usr/lib/systemd/systemd")));
    snap.samples.push_back(make(2, 0, "kthreadd", 2, 0, std::nullopt));

    const int appProcesses = count * 2 / 5;
    const int kernelThreads = count * 3 / 20;
    for (int a = 0; a < kApps; ++a) {
        const QString folder =
            a % 3 == 0 ? QStringLiteral("/opt/vendor%1/app%1").arg(a) : QStringLiteral("/usr/lib/app%1").arg(a);
        const std::int32_t appPid = next++;
        snap.samples.push_back(
            make(appPid, 1, QStringLiteral("app%1").arg(a), appPid, kMe, folder + QStringLiteral("/app")));
        AppInfo info;
        info.pid = appPid;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1.desktop").arg(a);
        info.bundlePath = folder;
        info.kind = a < 25 ? AppInfo::Kind::regular : AppInfo::Kind::accessory;
        snap.apps.push_back(info);

        std::int32_t parent = appPid;
        for (int i = 0; i < appProcesses / kApps - 1; ++i) {
            const std::int32_t pid = next++;
            const QString name = QStringLiteral("helper%1").arg(i % 6);
            switch (i % 3) {
            case 0: // the app is responsible
                snap.samples.push_back(make(pid, 1, name, appPid, kMe, folder + "/" + name));
                break;
            case 1: // a chain of descendants up to 10 deep
                snap.samples.push_back(make(pid, parent, name, pid, kMe, QStringLiteral("/usr/bin/") + name));
                parent = (i % 30 == 28) ? appPid : pid;
                break;
            default: // only the install folder places it
                snap.samples.push_back(make(pid, 1, name, pid, kMe, folder + "/lib/" + name));
                break;
            }
        }
    }
    for (int i = 0; i < kernelThreads; ++i)
        snap.samples.push_back(make(next++, 2, QStringLiteral("kworker/%1:%2").arg(i % 8).arg(i % 3), 2, 0, {}));

    static const char *const userNames[] = {"zsh", "bash", "python3", "node", "pipewire", "gvfsd", "sleep", "git"};
    static const char *const systemNames[] = {
        "sshd", "cron", "NetworkManager", "polkitd", "dbus-daemon", "systemd-journald", "cupsd", "agetty"};
    while (static_cast<int>(snap.samples.size()) < count) {
        const bool user = rng() % 5 < 3;
        const std::int32_t pid = next++;
        // Two roots in five are copies of a common program; the rest have names of their own.
        const QString name = rng() % 5 < 2 ? QString::fromUtf8(user ? userNames[rng() % 8] : systemNames[rng() % 8])
                                           : QStringLiteral("daemon%1").arg(pid);
        const std::uint32_t uid = user ? kMe : 0;
        snap.samples.push_back(make(pid, 1, name, pid, uid, QStringLiteral("/usr/bin/") + name));
        // A few children each, held to their root by responsibility.
        for (int c = 0, n = static_cast<int>(rng() % 3); c < n && static_cast<int>(snap.samples.size()) < count; ++c) {
            const std::int32_t child = next++;
            snap.samples.push_back(make(child, pid, "worker", pid, uid, QStringLiteral("/usr/libexec/worker")));
        }
    }
    std::shuffle(snap.samples.begin() + 2, snap.samples.end(), rng);
    std::sort(snap.samples.begin(), snap.samples.end(),
              [](const ProcSample &x, const ProcSample &y) { return x.pid < y.pid; });
    return snap;
}

// Runs every tick on the main thread; titles come from the cache after the first snapshot.
void BM_group(benchmark::State &state)
{
    const Snapshot snap = synthetic(static_cast<int>(state.range(0)));
    std::size_t groups = ProcessGrouper::group(snap.samples, snap.apps).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(groups = ProcessGrouper::group(snap.samples, snap.apps).size());
    state.counters["groups"] = static_cast<double>(groups);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_group)->Arg(500)->Arg(2000)->Arg(5000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// What the Performance page and the tray panel need of a tick instead: the five groups using the most, only those
// built. By memory, a whole number whose sum needs no order; by processor, where this set's every process is busy, so
// every group's busy members are put in title order as the whole grouping puts them (a desktop's are mostly idle).
void BM_topFive(benchmark::State &state)
{
    const Snapshot snap = synthetic(static_cast<int>(state.range(0)));
    const GroupFigure figure = state.range(1) ? GroupFigure::cpu : GroupFigure::memory;
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcessGrouper::top(snap.samples, snap.apps, figure, 5).size());
    state.SetLabel(state.range(1) ? "cpu" : "memory");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_topFive)->ArgsProduct({{500, 2000, 5000, 30000}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same with the last tick's rows kept: a table laid out as the last one (no process started or ended, none moved
// to another row) only has its figures summed again; one that differs in its last process is drafted afresh each
// tick, after the comparison that finds the difference, its worst case.
void BM_topFiveMemo(benchmark::State &state)
{
    const Snapshot snap = synthetic(static_cast<int>(state.range(0)));
    Snapshot other = snap;
    if (state.range(2))
        other.samples.back().ppid = other.samples.back().ppid == 1 ? 2 : 1;
    const GroupFigure figure = state.range(1) ? GroupFigure::cpu : GroupFigure::memory;
    ProcessGrouper::Memo memo;
    bool flip = false;
    for (auto _ : state) {
        const Snapshot &table = (flip = !flip) ? snap : other;
        benchmark::DoNotOptimize(ProcessGrouper::top(table.samples, table.apps, figure, 5, memo).size());
    }
    state.SetLabel(std::string(state.range(1) ? "cpu" : "memory") + (state.range(2) ? ", changed" : ", alike"));
    state.counters["reused"] = static_cast<double>(memo.reused) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_topFiveMemo)->ArgsProduct({{500, 2000, 5000, 30000}, {0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Tables a tick apart on a busy machine: each tick `perTick` short-lived compiler processes start under a shell and as
// many end, the rest staying as they were. Played forwards and back, so each step is such a tick.
std::vector<Snapshot> churning(int count, int ticks, int perTick)
{
    const Snapshot base = synthetic(count);
    std::int32_t shell = 1;
    for (const ProcSample &s : base.samples) {
        if (s.name == QLatin1String("zsh")) {
            shell = s.pid;
            break;
        }
    }
    std::int32_t next = base.samples.back().pid + 1;
    std::vector<ProcSample> live;
    std::vector<Snapshot> tables;
    for (int t = 0; t < ticks; ++t) {
        for (int k = 0; k < perTick; ++k)
            live.push_back(make(next++, shell, QStringLiteral("cc1plus"), shell, kMe,
                                QStringLiteral("/usr/libexec/gcc/x86_64-linux-gnu/12/cc1plus")));
        if (live.size() > std::size_t(3 * perTick))
            live.erase(live.begin(), live.begin() + perTick);
        Snapshot table = base;
        table.samples.insert(table.samples.end(), live.begin(), live.end());
        tables.push_back(std::move(table));
    }
    return tables;
}

// The whole grouping of a machine where a few processes start and end each tick, from scratch (range 2: 0) or
// carrying what holds from the tick before (1).
template <typename Call> void tickChurning(benchmark::State &state, Call call)
{
    const std::vector<Snapshot> tables = churning(static_cast<int>(state.range(0)), 32, int(state.range(1)));
    ProcessGrouper::Memo memo;
    std::size_t at = 0;
    int step = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(tables[at], state.range(2) ? &memo : nullptr));
        if ((at == 0 && step < 0) || at + 1 == tables.size())
            step = -step;
        at = std::size_t(std::ptrdiff_t(at) + step);
    }
    state.SetLabel(state.range(2) ? "carried" : "fresh");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_groupChurning(benchmark::State &state)
{
    tickChurning(state, [](const Snapshot &table, ProcessGrouper::Memo *memo) {
        return memo ? ProcessGrouper::group(table.samples, table.apps, *memo).size()
                    : ProcessGrouper::group(table.samples, table.apps).size();
    });
}
BENCHMARK(BM_groupChurning)->ArgsProduct({{2000, 3000}, {3, 30}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The five using the most processor on the same machine.
void BM_topFiveChurning(benchmark::State &state)
{
    tickChurning(state, [](const Snapshot &table, ProcessGrouper::Memo *memo) {
        return memo ? ProcessGrouper::top(table.samples, table.apps, GroupFigure::cpu, 5, *memo).size()
                    : ProcessGrouper::top(table.samples, table.apps, GroupFigure::cpu, 5).size();
    });
}
BENCHMARK(BM_topFiveChurning)->ArgsProduct({{2000, 3000}, {3, 30}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A process seen for the first time, outside any bundle.
void BM_titleCold(benchmark::State &state)
{
    ProcSample s = make(10, 1, {}, 10, kMe, std::nullopt);
    std::uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.name = QStringLiteral("cold-tool-%1").arg(n++);
        s.path = QStringLiteral("/usr/bin/") + s.name;
        state.ResumeTiming();
        benchmark::DoNotOptimize(DisplayNames::title(s));
    }
}
BENCHMARK(BM_titleCold);

// A process seen for the first time inside a bundle without an information list: two failed reads.
void BM_titleColdInBundle(benchmark::State &state)
{
    ProcSample s = make(10, 1, QStringLiteral("helper"), 10, kMe, std::nullopt);
    std::uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.path = QStringLiteral("/nonexistent/Bench%1.app/Contents/MacOS/helper").arg(n++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(DisplayNames::title(s));
    }
}
BENCHMARK(BM_titleColdInBundle);

void BM_titleCached(benchmark::State &state)
{
    const ProcSample s = make(10, 1, QStringLiteral("zsh"), 10, kMe, QStringLiteral("/usr/bin/zsh"));
    DisplayNames::title(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(DisplayNames::title(s));
}
BENCHMARK(BM_titleCached);

} // namespace
