#include "core/TopStreamAccumulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace corvint;

namespace {

// Two samples of a 5,000-process machine in the stand-in's layout.
QString bigTranscript()
{
    QString text;
    for (int sample = 0; sample < 2; ++sample) {
        text += u"Processes: 5000 total, 3 running, 4997 sleeping, 21000 threads\n2024/03/05 10:15:30\n"
                u"Load Avg: 1.85, 2.02, 2.10\n\nPID    %CPU  MEM    POWER #TH\n";
        char row[96];
        for (int pid = 1; pid <= 5000; ++pid) {
            std::snprintf(row, sizeof row, "%-6d %-5.1f %-6s %-5.1f %d\n", pid, (pid % 37) * 0.7,
                          pid % 3 ? "12.5M" : "512K", (pid % 11) * 1.3, pid % 40 + 1);
            text += QLatin1String(row);
        }
    }
    return text;
}

} // namespace

// The top stream's parsing work: one 5,000-row table per sample, arriving from the pipe in 4 KB pieces.
static void BM_accumulatorFeed4KChunks(benchmark::State &state)
{
    const QString text = bigTranscript();
    const QByteArray utf8 = text.toUtf8();
    const qsizetype chunk = 4096;
    std::int64_t rows = 0;
    for (auto _ : state) {
        TopStreamAccumulator acc;
        for (qsizetype at = 0; at < utf8.size(); at += chunk) {
            const QString piece = QString::fromUtf8(utf8.mid(at, chunk));
            for (const TopTable &t : acc.feed(piece))
                rows += static_cast<std::int64_t>(t.size());
        }
        auto last = acc.flush();
        benchmark::DoNotOptimize(last);
        rows += last ? static_cast<std::int64_t>(last->size()) : 0;
    }
    // Every row read, published or held back as the first table.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000.0, benchmark::Counter::kIsRate);
    state.counters["published rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_accumulatorFeed4KChunks)->Unit(benchmark::kMillisecond);
