#pragma once

#include <cstdint>
#include <string_view>

// Opt-in timing of the user interface's work per tick, printed to standard output every 20 snapshots as
// "ui ms/tick: <label> <ms per tick>  <label> <ms per tick>..." followed by "ui worst ms: <label> <ms>...", the
// longest single add() of each label in those ticks. On when the environment holds CORVINT_TIMING (any value, empty
// too), read once; when off, add() and report() return at once. Main thread only.
namespace corvint::UITiming {

bool on();
// Overrides the environment, for tests and benchmarks.
void setOn(bool on);

// A reading of the monotonic clock in nanoseconds, taken before the work that add() measures.
std::int64_t now();
// Adds the time since `start` to the label's total.
void add(std::string_view label, std::int64_t start);
// The label's total in milliseconds since the last report; 0 when it has none.
double total(std::string_view label);
// Prints the totals divided by `ticks`, then the longest single times, each sorted by label in code-point order, and
// starts them over.
void report(std::int64_t ticks);
// Counts one ingested snapshot; the count since launch.
std::int64_t countTick();

} // namespace corvint::UITiming
