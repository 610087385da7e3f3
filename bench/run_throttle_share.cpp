// Measures the processor share the Efficiency Mode throttle leaves a busy process: a shell loop that would use a
// whole core runs free for 2 s, then held by the throttle for 10 s (by default). Prints the share of one core in
// each phase, and how long the process took to run again after being released.
//
// Usage: corvint_run_throttle_share [held-seconds]

#include "core/SpeedLimiter.h"
#include "platform/LibProc.h"
#include "platform/MonoClock.h"
#include "proc/FsRoot.h"
#include "proc/ProcFiles.h"
#include "support/Processes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace corvint;

namespace {

// Processor seconds the process has used, and its state letter.
std::pair<double, char> usage(pid_t pid)
{
    const auto text = FsRoot().readFile("/proc/" + std::to_string(pid) + "/stat");
    ProcFiles::Stat stat;
    if (!text || !ProcFiles::parseStat(*text, stat))
        return {0, '?'};
    return {double(stat.utimeTicks + stat.stimeTicks) * LibProc::ticksToNanos() / 1e9, stat.state};
}

double seconds()
{
    return double(MonoClock::nowNanos()) / 1e9;
}

// The share of one core the process used over `duration` seconds.
double measure(pid_t pid, double duration)
{
    const double startCpu = usage(pid).first;
    const double start = seconds();
    MonoClock::sleepUntil(MonoClock::nowNanos() + std::int64_t(duration * 1e9));
    return (usage(pid).first - startCpu) / (seconds() - start);
}

} // namespace

int main(int argc, char **argv)
{
    const double held = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    if (busy.pid() <= 0) {
        std::fprintf(stderr, "could not start the busy loop\n");
        return 1;
    }

    SpeedLimiter::Options options;
    options.startWatchdog = [] { return nullptr; };
    SpeedLimiter limiter(std::move(options));

    const double free = measure(busy.pid(), 2.0);
    limiter.update(std::set<std::int32_t>{busy.pid()});
    const double throttled = measure(busy.pid(), held);

    // Release it during a stop, which is where it spends most of its time.
    while (usage(busy.pid()).second != 'T') {
    }
    const double released = seconds();
    limiter.releaseAll();
    while (usage(busy.pid()).second == 'T') {
    }
    const double resumedAfter = seconds() - released;

    std::printf("free:      %5.1f%% of one core over 2.0 s\n", free * 100);
    std::printf("throttled: %5.1f%% of one core over %.1f s (target %.0f%%)\n", throttled * 100, held,
                SpeedLimiter::share * 100);
    std::printf("released during a stop: running again after %.3f ms\n", resumedAfter * 1000);
    return 0;
}
