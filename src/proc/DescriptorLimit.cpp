#include "proc/DescriptorLimit.h"

#include <algorithm>
#include <atomic>

namespace corvint::DescriptorLimit {

namespace {

// 0 while the soft limit has not been raised: no program could start under a limit of 0.
std::atomic<rlim_t> original{0};

} // namespace

std::uint64_t raise(std::uint64_t ceiling)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(ceiling) : std::min(limit.rlim_max, rlim_t(ceiling));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
            original.store(before, std::memory_order_relaxed);
        else
            limit.rlim_cur = before;
    }
    return limit.rlim_cur;
}

std::optional<rlimit> forChildren()
{
    const rlim_t before = original.load(std::memory_order_relaxed);
    rlimit limit{};
    if (before == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    // The hard limit may have been lowered since, below what the app was given.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? before : std::min(before, limit.rlim_max);
    return limit;
}

} // namespace corvint::DescriptorLimit
