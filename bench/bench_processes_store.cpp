// The declarative pages' work per tick on the main thread, at 2,000 processes in about 600 groups: the row store's
// intake followed by a re-sort (with no search text and with "a"), the signals an intake sends when no figure moved,
// and the App History page's rows (filter, sort, maxima and texts of 5 columns).
#include "core/ManualExecutor.h"
#include "core/SamplerControl.h"
#include "platform/SettingsStore.h"
#include "ui/AppModel.h"
#include "ui/Dialogs.h"
#include "ui/HistoryView.h"
#include "ui/ProcessesStore.h"

#include "QuietModel.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

constexpr std::uint32_t kMe = 1000;

ProcSample make(std::int32_t pid, std::int32_t ppid, const QString &name, std::int32_t responsible, std::uint32_t uid,
                std::optional<QString> path, int tick)
{
    ProcSample s(pid, ppid, uid, uid == kMe ? QStringLiteral("me") : QStringLiteral("root"), name, std::move(path),
                 responsible, 1.7e9 + pid, false, uid == kMe, true);
    s.cpu = 0.001 * ((pid + tick) % 7);
    s.cpuTime = pid * 0.5;
    s.memory = std::uint64_t((pid + tick) % 97) << 20;
    s.diskWriteRate = (pid % 5) * 4096.0;
    s.diskWriteTotal = std::uint64_t(pid) << 12;
    s.netInTotal = std::uint64_t(pid % 13) << 10;
    s.energyImpact = (pid % 11) * 0.7;
    s.energyTotal = pid * 0.01;
    s.threads = 1 + pid % 9;
    return s;
}

// 30 apps of 10 processes each, then daemons of about 570 distinct programs (copies of one program fold into one
// group), half of them the user's.
Snapshot synthetic(int count, int tick)
{
    Snapshot snap;
    snap.time = 1.7e9 + tick;
    std::int32_t next = 3;
    snap.processes.push_back(make(1, 0, "systemd", 1, 0, QStringLiteral("/usr/lib/systemd/systemd"), tick));
    snap.processes.push_back(make(2, 0, "kthreadd", 2, 0, std::nullopt, tick));
    for (int a = 0; a < 30; ++a) {
        const QString folder = QStringLiteral("/usr/lib/app%1").arg(a);
        const std::int32_t appPid = next++;
        snap.processes.push_back(make(appPid, 1, QStringLiteral("app%1").arg(a), appPid, kMe, folder + "/app", tick));
        AppInfo info;
        info.pid = appPid;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        info.bundlePath = folder;
        snap.apps.push_back(info);
        for (int i = 0; i < 9; ++i) {
            const std::int32_t pid = next++;
            snap.processes.push_back(
                make(pid, 1, QStringLiteral("helper%1").arg(i), appPid, kMe, folder + "/helper", tick));
        }
    }
    while (int(snap.processes.size()) < count) {
        const std::int32_t pid = next++;
        const QString name = QStringLiteral("daemon%1").arg(pid % 570);
        snap.processes.push_back(make(pid, 1, name, pid, pid % 2 ? kMe : 0, "/usr/bin/" + name, tick));
    }
    SystemStats &s = snap.system;
    s.cpu.total = 0.2 + 0.01 * tick;
    s.cpu.perCore.assign(8, 0.2);
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    s.processCount = count;
    return snap;
}

struct Fixture : bench::QuietModel {
    std::unique_ptr<ProcessesStore> store;

    Fixture() { store = std::make_unique<ProcessesStore>(model->defaults()); }
};

void BM_intakeAndReorder(benchmark::State &state, const char *query)
{
    Fixture f;
    f.store->setExpanded({ProcessSection::apps, ProcessSection::background, ProcessSection::system});
    f.store->setQuery(QString::fromLatin1(query));
    const Snapshot ticks[] = {synthetic(2000, 0), synthetic(2000, 1)};
    f.sampler->onSnapshot(ticks[0]);
    f.store->ingest(*f.model);
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.sampler->onSnapshot(ticks[++tick % 2]); // the model's own intake, measured in bench_model_ingest
        state.ResumeTiming();
        f.store->ingest(*f.model);
        f.store->reorder();
    }
    state.counters["groups"] = double(f.model->groups().size());
    state.counters["listed"] = double(f.store->visibleRows().size());
}
BENCHMARK_CAPTURE(BM_intakeAndReorder, noQuery, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_intakeAndReorder, queryA, "a")->Unit(benchmark::kMicrosecond);

// Only each row's stamp and histories should speak when no figure moved.
void BM_unchangedIntakeSignals(benchmark::State &state)
{
    Fixture f;
    const Snapshot tick = synthetic(2000, 0);
    f.sampler->onSnapshot(tick);
    f.store->ingest(*f.model);
    f.store->reorder();
    std::int64_t figureSignals = 0;
    std::int64_t storeSignals = 0;
    std::int64_t stampSignals = 0;
    for (const auto &[id, row] : f.store->rows()) {
        auto count = [&figureSignals] { ++figureSignals; };
        QObject::connect(row, &ProcessRow::cpuChanged, count);
        QObject::connect(row, &ProcessRow::memoryChanged, count);
        QObject::connect(row, &ProcessRow::energyChanged, count);
        QObject::connect(row, &ProcessRow::diskChanged, count);
        QObject::connect(row, &ProcessRow::networkChanged, count);
        QObject::connect(row, &ProcessRow::gpuChanged, count);
        QObject::connect(row, &ProcessRow::tagChanged, count);
        QObject::connect(row, &ProcessRow::countChanged, count);
        QObject::connect(row, &ProcessRow::stampChanged, [&stampSignals] { ++stampSignals; });
    }
    auto countStore = [&storeSignals] { ++storeSignals; };
    QObject::connect(f.store.get(), &ProcessesStore::appsChanged, countStore);
    QObject::connect(f.store.get(), &ProcessesStore::backgroundChanged, countStore);
    QObject::connect(f.store.get(), &ProcessesStore::systemChanged, countStore);
    QObject::connect(f.store.get(), &ProcessesStore::sectionTotalsChanged, countStore);
    QObject::connect(f.store.get(), &ProcessesStore::vitalsChanged, countStore);
    std::int64_t intakes = 0;
    for (auto _ : state) {
        f.store->ingest(*f.model);
        ++intakes;
    }
    state.counters["figureSignalsPerIntake"] = double(figureSignals) / double(intakes);
    state.counters["storeSignalsPerIntake"] = double(storeSignals) / double(intakes);
    state.counters["stampSignalsPerIntake"] = double(stampSignals) / double(intakes);
}
BENCHMARK(BM_unchangedIntakeSignals)->Unit(benchmark::kMicrosecond);

void BM_historyRows(benchmark::State &state)
{
    Fixture f;
    f.sampler->onSnapshot(synthetic(2000, 0));
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = HistoryView::rows(*f.model, QString(), QStringLiteral("cputime")).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.counters["groups"] = double(f.model->groups().size());
}
BENCHMARK(BM_historyRows)->Unit(benchmark::kMicrosecond);

} // namespace
