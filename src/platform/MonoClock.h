#pragma once

#include <cstdint>

// The system's monotonic clock: it never jumps with wall-clock changes and counts from an arbitrary fixed point
// (about the boot). Intervals and deadlines are measured with it, never with the wall clock.
namespace corvint::MonoClock {

// Nanoseconds of CLOCK_MONOTONIC.
std::int64_t nowNanos();

} // namespace corvint::MonoClock
