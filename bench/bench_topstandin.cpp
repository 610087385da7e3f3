#include "proc/FsRoot.h"
#include "samplers/ProcReader.h"
#include "samplers/ProcScanner.h"
#include "samplers/TopFormat.h"
#include "samplers/TopSampler.h"
#include "samplers/TopText.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <unistd.h>

using namespace corvint;
using namespace corvint::tools;

// What corvint-top does for each sample on this machine: read every process from /proc, turn the counters into
// rows and format the text. The CPU time per iteration is the stand-in's own cost per sample.
static void BM_corvintTopSample(benchmark::State &state)
{
    const FsRoot root;
    ProcScanner scanner(root);
    TopSampler sampler(sysconf(_SC_CLK_TCK));
    TopText format;
    double now = 0;
    std::size_t processes = 0;
    for (auto _ : state) {
        const auto procs = scanner.readAll();
        const auto rows = sampler.update(procs, now += 2.0);
        const std::string &text =
            format.sample(TopSummary::of(procs, scanner.loadAverage().value_or(LoadAverage{}), std::time(nullptr)),
                          rows, 5000, TopOptions{}.columns);
        benchmark::DoNotOptimize(text.data());
        processes = procs.size();
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_corvintTopSample)->Unit(benchmark::kMillisecond);

// The same read without what the scanner keeps from sample to sample: every file of every process and thread.
static void BM_readEveryFile(benchmark::State &state)
{
    const FsRoot root;
    for (auto _ : state)
        benchmark::DoNotOptimize(ProcReader::readAll(root).data());
}
BENCHMARK(BM_readEveryFile)->Unit(benchmark::kMillisecond);
