#pragma once

#include "platform/Date.h"

#include <chrono>

namespace corvint {

// A point on the monotonic clock, as time since its arbitrary fixed point.
using MonoTime = std::chrono::nanoseconds;

// Seconds as a double (the form the engine's settings use) to a duration for executors and timers.
inline constexpr std::chrono::nanoseconds fromSeconds(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// The two readings of time the engine needs. Owners take a Clock so tests can step time with ManualClock instead
// of sleeping. Implementations are safe to read from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // For intervals and deadlines; never goes backwards.
    virtual MonoTime monotonic() const = 0;
    // For time stamps that are shown or stored.
    virtual Date wall() const = 0;

    // The real clocks of the system.
    static const Clock &system();
};

} // namespace corvint
