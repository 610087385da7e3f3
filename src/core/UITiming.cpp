#include "core/UITiming.h"

#include "platform/MonoClock.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace corvint::UITiming {

namespace {

struct State {
    bool on = std::getenv("CORVINT_TIMING") != nullptr;
    // UTF-8 keys: their byte order is the code-point order of the labels.
    std::map<std::string, double, std::less<>> spent;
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
    const double ms = double(now() - start) / 1e6;
    auto it = s.spent.find(label);
    if (it == s.spent.end())
        it = s.spent.emplace(std::string(label), 0.0).first;
    it->second += ms;
}

double total(std::string_view label)
{
    const State &s = state();
    const auto it = s.spent.find(label);
    return it == s.spent.end() ? 0.0 : it->second;
}

void report(std::int64_t ticks)
{
    State &s = state();
    if (!s.on)
        return;
    const double n = double(ticks);
    std::string line = "ui ms/tick: ";
    bool first = true;
    for (const auto &[label, ms] : s.spent) {
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.2f", ms / n);
        if (!first)
            line += "  ";
        first = false;
        line += label;
        line += ' ';
        line += figure;
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    s.spent.clear();
}

std::int64_t countTick()
{
    return ++state().ticks;
}

} // namespace corvint::UITiming
