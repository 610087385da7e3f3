#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <optional>

// A process's processor time in nanoseconds, all its threads together, from the kernel's per-process clock (exact,
// unlike the tick counts of /proc).
namespace corvint::ProcessClock {

// The kernel's id of the process's clock, as clock_getcpuclockid gives it but without the call with which that checks
// that the process exists: reading the clock says so too, and a reader that meets thousands of new processes a
// second pays for every call.
inline clockid_t clockOf(std::int32_t pid)
{
    constexpr unsigned sched = 2; // the clock of time spent on a processor, of the whole process
    return static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | sched);
}

// `clock` caches the process's clock id between calls; nothing when the process can't be asked, and then `gone`, when
// given, says whether the kernel has no such process (it has ended), rather than refusing the clock.
inline std::optional<std::uint64_t> runtimeNs(std::int32_t pid, std::optional<clockid_t> &clock, bool *gone = nullptr)
{
    if (!clock)
        clock = clockOf(pid);
    timespec ts{};
    const bool read = ::clock_gettime(*clock, &ts) == 0;
    if (gone)
        *gone = !read && errno == EINVAL;
    if (!read)
        return std::nullopt;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace corvint::ProcessClock
