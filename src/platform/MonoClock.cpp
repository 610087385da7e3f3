#include "platform/MonoClock.h"

#include <cerrno>
#include <ctime>

namespace corvint::MonoClock {

std::int64_t nowNanos()
{
    timespec ts{};
    // By name, never by number: the clock ids differ between systems.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntil(std::int64_t deadlineNanos)
{
    if (deadlineNanos <= 0)
        return;
    const timespec deadline{time_t(deadlineNanos / 1'000'000'000), long(deadlineNanos % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace corvint::MonoClock
