#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// A word one thread sleeps on until another changes it and says so, or until a deadline: the sleep and the wake of a
// condition variable without its mutex. Waking from a condition variable takes its mutex back marked as wanted,
// which costs a wake call on the next unlock even when nobody waits; a queue that sleeps between every tick avoids
// that call with this.
namespace corvint::WakeWord {

// Sleeps while `word` holds `expected`, until wake() or until the monotonic clock reads `deadlineNanos` (none: no
// deadline). Returns at once when the word holds another value already; may also return early for no reason, so
// callers check what they wait for again.
void wait(const std::atomic<std::uint32_t> &word, std::uint32_t expected, std::optional<std::int64_t> deadlineNanos);
// Wakes every thread sleeping on `word`; the caller changes the word first.
void wake(std::atomic<std::uint32_t> &word);

} // namespace corvint::WakeWord
