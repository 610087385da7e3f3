// Measures how far a RepeatingTimer on a SerialQueue fires from its grid: by default 60 firings at a 500 ms
// interval with a 50 ms leeway, the sampler's fastest setting. Prints the lateness of each firing against its
// deadline and the spread of the intervals between firings.
//
// Usage: corvint_run_timer_jitter [firings] [interval-ms]

#include "core/RepeatingTimer.h"
#include "core/SerialQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

using namespace corvint;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    const int firings = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    const auto interval = std::chrono::milliseconds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 500);

    SerialQueue queue(QStringLiteral("corvint.sampler"));
    std::vector<MonoTime> times;
    times.reserve(std::size_t(firings));
    std::promise<void> done;
    MonoTime start{};
    RepeatingTimer timer(queue, interval, 50ms, [&] {
        times.push_back(queue.clock().monotonic());
        if (int(times.size()) == firings) {
            timer.stop();
            done.set_value();
        }
    });
    queue.post([&] {
        start = queue.clock().monotonic();
        timer.start();
    });
    done.get_future().wait();

    auto us = [](std::chrono::nanoseconds d) { return double(d.count()) / 1000.0; };
    std::vector<double> lateness;
    std::vector<double> deviation;
    for (std::size_t i = 0; i < times.size(); ++i) {
        lateness.push_back(us(times[i] - (start + interval * long(i))));
        if (i > 0)
            deviation.push_back(us(times[i] - times[i - 1] - interval));
    }
    auto summary = [](const char *what, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        double sum = 0;
        for (double v : values)
            sum += v;
        const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
        std::printf("%-34s mean %8.1f  median %8.1f  p95 %8.1f  min %8.1f  max %8.1f  (us)\n", what,
                    sum / double(values.size()), at(0.5), at(0.95), values.front(), values.back());
    };
    std::printf("%d firings at %lld ms\n", firings, static_cast<long long>(interval.count()));
    summary("lateness against the grid", lateness);
    summary("interval minus nominal interval", deviation);
    const double drift = us(times.back() - start) - us(interval * (firings - 1));
    std::printf("drift of the last firing: %.1f us\n", drift);
    return 0;
}
