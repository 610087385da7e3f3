// The model's work per tick on the main thread: AppModel's intake of one snapshot of 2,000 processes (grouping,
// histories, pruning, the ticks signal with nobody listening), at full detail and at system detail.
#include "QuietModel.h"
#include "SyntheticDesktop.h"

#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

using Fixture = bench::QuietModel;

void BM_ingestFull(benchmark::State &state)
{
    Fixture f;
    const Snapshot snapshot = SyntheticDesktop::synthetic(int(state.range(0)));
    f.sampler->deliver(snapshot); // the first one adds no history
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot tick = snapshot; // made by the sampler on its own thread
        state.ResumeTiming();
        f.sampler->deliver(std::move(tick));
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
    f.sampler->deliver(SyntheticDesktop::synthetic(int(state.range(0))));
    Snapshot systemTick = SyntheticDesktop::synthetic(0);
    systemTick.processes.clear();
    systemTick.apps.clear();
    for (auto _ : state) {
        state.PauseTiming();
        Snapshot tick = systemTick;
        state.ResumeTiming();
        f.sampler->deliver(std::move(tick));
    }
}
BENCHMARK(BM_ingestSystemOnly)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
