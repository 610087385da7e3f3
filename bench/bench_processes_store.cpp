// The declarative pages' work per tick on the main thread, at 2,000 processes in about 600 groups: the row store's
// intake followed by a re-sort (with no search text and with "a"), the signals an intake sends when no figure moved,
// and the App History page's rows (filter, sort, maxima and texts of 5 columns).
#include "SyntheticProcesses.h"

#include "ui/declarative/history/HistoryView.h"

#include <benchmark/benchmark.h>

using namespace corvint;
using namespace corvint::bench;

namespace {

void BM_intakeAndReorder(benchmark::State &state, const char *query)
{
    Fixture f;
    f.store->setExpanded({ProcessSection::apps, ProcessSection::background, ProcessSection::system});
    f.store->setQuery(QString::fromLatin1(query));
    const Snapshot ticks[] = {synthetic(2000, 0), synthetic(2000, 1)};
    f.sampler->deliver(ticks[0]);
    f.store->ingest(*f.model);
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.sampler->deliver(ticks[++tick % 2]); // the model's own intake, measured in bench_model_ingest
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
    f.sampler->deliver(tick);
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
    f.sampler->deliver(synthetic(2000, 0));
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
