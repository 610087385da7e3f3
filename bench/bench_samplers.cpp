#include "core/GPUSampler.h"
#include "core/SystemSampler.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

using namespace corvint;

// One tick's machine-wide sample on this machine, warm: the previous sample exists and the volume and interface
// names are cached, as on every tick but the first.
static void BM_SystemSampler_sample(benchmark::State &state)
{
    SystemSampler sampler;
    Date now = corvint::now();
    sampler.sample(now);
    for (auto _ : state) {
        now += 1;
        benchmark::DoNotOptimize(sampler.sample(now));
    }
}
BENCHMARK(BM_SystemSampler_sample)->Unit(benchmark::kMicrosecond);

// The same as a tray-only tick meets it: the sampler runs once a second, by which time the rest of the machine has
// pushed its code and data out of the caches. Each run first walks a buffer larger than the last-level cache, off
// the clock.
static void BM_SystemSampler_sample_cold(benchmark::State &state)
{
    SystemSampler sampler;
    Date now = corvint::now();
    sampler.sample(now);
    std::vector<char> evict(64 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<char>(evict[i] + 1);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        now += 1;
        benchmark::DoNotOptimize(sampler.sample(now));
    }
}
BENCHMARK(BM_SystemSampler_sample_cold)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// One GPU run on this machine as it is.
static void BM_GPUSampler_sample(benchmark::State &state)
{
    GPUSampler gpu;
    Date now = corvint::now();
    gpu.sample(now);
    for (auto _ : state) {
        now += 1;
        gpu.sample(now);
        benchmark::DoNotOptimize(gpu.stats());
    }
}
BENCHMARK(BM_GPUSampler_sample)->Unit(benchmark::kMicrosecond);

// The same with a DRM device present (the fixture's two cards) over this machine's real process table, so every
// process is searched for DRM clients: each run reads the known clients, and a process's descriptors are searched
// again every 10 s (every 10th run at one run per second).
static void BM_GPUSampler_sample_withDevices(benchmark::State &state)
{
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path root = dir.path().toStdString();
    fs::create_symlink("/proc", root / "proc");
    fs::copy(fs::path(CORVINT_FIXTURES) / "drm/sys", root / "sys",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    GPUSampler gpu{FsRoot(root.string())};
    Date now = 0;
    gpu.sample(now);
    for (auto _ : state) {
        now += 1;
        gpu.sample(now);
        benchmark::DoNotOptimize(gpu.stats());
    }
}
BENCHMARK(BM_GPUSampler_sample_withDevices)->Unit(benchmark::kMicrosecond);
