#include "platform/MonoClock.h"

#include <ctime>

namespace corvint::MonoClock {

std::int64_t nowNanos()
{
    timespec ts{};
    // By name, never by number: the clock ids differ between systems.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace corvint::MonoClock
