/*
 * Times the text formatters one at a time, each over a repeating series of inputs so that one
 * value's cost doesn't stand for all. The limit is tested on the value just formatted, so every
 * series goes one step past its limit before starting again. The stepping is part of the measured
 * time.
 */
#include "core/Format.h"

#include <benchmark/benchmark.h>

using namespace corvint;

// Each call builds one short text; the views call these for every visible cell on every tick.
static void BM_percent(benchmark::State &state)
{
    double v = 0.0;
    for (auto _ : state) {
        // Steps of 0.0137 cover 0 to about 1.0001, 74 values, before the reset.
        benchmark::DoNotOptimize(Format::percent(v));
        v = v > 1 ? 0 : v + 0.0137;
    }
}
BENCHMARK(BM_percent);

static void BM_bytes(benchmark::State &state)
{
    std::uint64_t v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::bytes(v));
        // Multiplying visits each magnitude in a few steps: 1, 10, 37, 118. The largest value
        // stays near 3 * 2^42, far from overflowing 64 bits.
        v = v > (1ull << 42) ? 1 : v * 3 + 7;
    }
}
BENCHMARK(BM_bytes);

static void BM_throughput(benchmark::State &state)
{
    double v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::throughput(v));
        v = v > 1e9 ? 1 : v * 2.7;
    }
}
BENCHMARK(BM_throughput);

static void BM_bitrate(benchmark::State &state)
{
    double v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::bitrate(v));
        v = v > 1e9 ? 1 : v * 2.7;
    }
}
BENCHMARK(BM_bitrate);

static void BM_age(benchmark::State &state)
{
    double v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::age(v));
        v = v > 1e6 ? 1 : v * 1.9;
    }
}
BENCHMARK(BM_age);

static void BM_duration(benchmark::State &state)
{
    double v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::duration(v));
        v = v > 1e6 ? 1 : v * 1.9;
    }
}
BENCHMARK(BM_duration);

static void BM_energy(benchmark::State &state)
{
    double v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::energy(v));
        v = v > 1e6 ? 1 : v * 1.9;
    }
}
BENCHMARK(BM_energy);

static void BM_powerUsage(benchmark::State &state)
{
    double v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format::powerUsage(v));
        v = v > 100 ? 0 : v + 3.3;
    }
}
BENCHMARK(BM_powerUsage);
