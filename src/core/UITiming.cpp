/*
 * Gathers elapsed times by label in one process-wide State and prints their averages and worst
 * cases. A caller takes now(), does its work and hands that reading to add(); report() prints the
 * figures and clears them, while the tick count runs on.
 */
#include "core/UITiming.h"

#include "platform/MonoClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace corvint::UITiming {

namespace {

struct State {
    bool on = std::getenv("CORVINT_TIMING") != nullptr;
    // UTF-8 keys: their byte order is the code-point order of the labels.
    struct Spent {
        double total = 0;
        double longest = 0;
    };
    // std::less<> lets find() take a string_view, so only a label's first use since a report
    // builds a string.
    std::map<std::string, Spent, std::less<>> spent;
    std::int64_t ticks = 0;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

bool on()
{
    return state().on;
}

void setOn(bool on)
{
    state().on = on;
}

std::int64_t now()
{
    return MonoClock::nowNanos();
}

void add(std::string_view label, std::int64_t start)
{
    State &s = state();
    if (!s.on)
        return;
    // Nanoseconds to milliseconds: 2500000 becomes 2.5.
    const double ms = double(now() - start) / 1e6;
    auto it = s.spent.find(label);
    if (it == s.spent.end())
        it = s.spent.emplace(std::string(label), State::Spent{}).first;
    it->second.total += ms;
    it->second.longest = std::max(it->second.longest, ms);
}

double total(std::string_view label)
{
    const State &s = state();
    const auto it = s.spent.find(label);
    return it == s.spent.end() ? 0.0 : it->second.total;
}

namespace {

// "<prefix><label> <figure>  <label> <figure>...", a line.
template <typename Figure> std::string reportLine(const char *prefix, const State &s, Figure figure)
{
    std::string line = prefix;
    bool first = true;
    for (const auto &[label, spent] : s.spent) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", figure(spent));
        if (!first)
            line += "  ";
        first = false;
        line += label;
        line += ' ';
        line += text;
    }
    line += '\n';
    return line;
}

} // namespace

void report(std::int64_t ticks)
{
    State &s = state();
    if (!s.on)
        return;
    // A total of 50 ms over 20 ticks prints as 2.50. The count must be above 0, or the division
    // gives no usable figure.
    const double n = double(ticks);
    const std::string lines =
        reportLine("ui ms/tick: ", s, [n](const State::Spent &spent) { return spent.total / n; }) +
        reportLine("ui worst ms: ", s, [](const State::Spent &spent) { return spent.longest; });
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
    // The labels go too, so one not used before the next report is left out of it.
    s.spent.clear();
}

// Counts whether or not timing is on.
std::int64_t countTick()
{
    return ++state().ticks;
}

} // namespace corvint::UITiming
