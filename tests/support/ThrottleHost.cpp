// A stand-in for the application in the watchdog's integration test: it throttles the pids it is given, with the
// program it is given as its watchdog, says "held <count>" and waits to be killed.

#include "core/SpeedLimiter.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString watchdog = QString::fromLocal8Bit(argv[1]);
    corvint::SpeedLimiter::Options options;
    options.startWatchdog = [watchdog] { return corvint::SpeedLimiter::startWatchdogProcess(watchdog); };
    corvint::SpeedLimiter limiter(std::move(options));
    std::set<std::int32_t> pids;
    for (int i = 2; i < argc; ++i)
        pids.insert(std::atoi(argv[i]));
    limiter.update(pids);
    std::printf("held %zu\n", limiter.pids().size());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
