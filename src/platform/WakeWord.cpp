#include "platform/WakeWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace corvint::WakeWord {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel reads the word in place");

void wait(const std::atomic<std::uint32_t> &word, std::uint32_t expected, std::optional<std::int64_t> deadlineNanos)
{
    timespec deadline{};
    if (deadlineNanos) {
        const std::int64_t at = *deadlineNanos > 0 ? *deadlineNanos : 0;
        deadline.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        deadline.tv_nsec = static_cast<long>(at % 1'000'000'000);
    }
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC (no FUTEX_CLOCK_REALTIME), so a late start of the
    // wait doesn't stretch it. EINTR, EAGAIN and ETIMEDOUT all mean: look again.
    ::syscall(SYS_futex, const_cast<std::atomic<std::uint32_t> *>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
              deadlineNanos ? &deadline : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wake(std::atomic<std::uint32_t> &word)
{
    ::syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace corvint::WakeWord
