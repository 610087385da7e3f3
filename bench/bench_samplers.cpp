#include "core/GPUSampler.h"
#include "core/SystemSampler.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>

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
