#pragma once

#include <cstdint>

// The system's monotonic clock: it never jumps with wall-clock changes and counts from an arbitrary fixed point
// (about the boot). Intervals and deadlines are measured with it, never with the wall clock.
namespace corvint::MonoClock {

// Nanoseconds of CLOCK_MONOTONIC.
std::int64_t nowNanos();

// Sleeps until the monotonic clock reads `deadlineNanos`; returns at once when that has passed. An absolute deadline
// keeps a repeating cycle from drifting by the time spent between sleeps.
void sleepUntil(std::int64_t deadlineNanos);

} // namespace corvint::MonoClock
