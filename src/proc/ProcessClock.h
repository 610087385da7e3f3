#pragma once

#include <time.h>

#include <cstdint>
#include <optional>

// A process's processor time in nanoseconds, all its threads together, from the kernel's per-process clock (exact,
// unlike the tick counts of /proc).
namespace corvint::ProcessClock {

// `clock` caches the process's clock id between calls; nothing when the process can't be asked.
inline std::optional<std::uint64_t> runtimeNs(std::int32_t pid, std::optional<clockid_t> &clock)
{
    if (!clock) {
        clockid_t id{};
        if (::clock_getcpuclockid(pid, &id) != 0)
            return std::nullopt;
        clock = id;
    }
    timespec ts{};
    if (::clock_gettime(*clock, &ts) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace corvint::ProcessClock
