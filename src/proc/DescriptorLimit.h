#pragma once

#include <cstdint>
#include <optional>
#include <sys/resource.h>

// The soft limit on open descriptors. The sampler keeps files under /proc open across passes within a quarter of it,
// and a desktop session's usual 1,024 leaves room for 256, far fewer than a busy machine's processes. The app raises
// it at start; every program it starts gets back the limit the app was given, as many use select() or allocate per
// descriptor up to their limit.
namespace corvint::DescriptorLimit {

// Four times the sampler's largest budget (4,096 kept files), so the rest of the app keeps three quarters of it.
inline constexpr std::uint64_t cap = 16384;

// Raises the soft limit to the hard limit, or to `ceiling` when the hard limit is higher; never lowers it. When it
// raises, the soft limit before is kept for the programs started from then on. Gives the soft limit now. Call first
// thing in main(), before any thread starts and before the sampler's budget is first worked out.
std::uint64_t raise(std::uint64_t ceiling = cap);

// The limit a program started now should run under: the one before the last raise(), with today's hard limit; nothing
// when the soft limit was never raised. Read before starting the program, set in the child before its exec.
std::optional<rlimit> forChildren();

} // namespace corvint::DescriptorLimit
