#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvint::test {

// How long a test waits for something it expects to happen: far longer than it takes on a machine kept busy by other
// work, so that only a fault runs out of it. A wait ends as soon as the thing happens, so the length costs nothing.
inline constexpr std::chrono::seconds patience{60};
// The same for Qt's waits, which count milliseconds in an int.
inline constexpr int patienceMs = int(std::chrono::milliseconds(patience).count());

// Tests the condition every `interval`, running no event loop, until it holds (true) or the patience runs out.
inline bool pollFor(const std::function<bool()> &condition,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace corvint::test
