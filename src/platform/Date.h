#pragma once

#include <chrono>

namespace corvint {

// Wall-clock time: seconds since 1970-01-01 00:00:00 UTC.
using Date = double;

// One fixed time earlier than any real one; stands for "never" (0001-01-01 00:00:00 UTC).
inline constexpr Date distantPast = -62135596800.0;

// The current wall-clock time.
inline Date now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace corvint
