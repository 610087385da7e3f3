#pragma once

#include "core/Executor.h"

#include <chrono>
#include <functional>
#include <memory>

namespace corvint {

// A repeating timer whose handler runs on an executor: the first firing at once, then one firing per interval on a
// fixed grid (each deadline is the previous one plus the interval, so lateness never accumulates). A firing that
// comes late, because the executor was busy or the handler outran the interval, stands for every grid point that
// passed meanwhile: missed firings are merged into one, never queued.
//
// start(), stop() and restart() may be called from any thread, the handler included. Once stop() returns no new
// firing starts; one already running on another thread finishes. The destructor stops the timer; destroy it on its
// executor (or when no firing can be running) if the handler uses things that die with its owner.
class RepeatingTimer {
public:
    using Handler = std::function<void()>;

    // `leeway` is how late a firing may come without harm; it is kept for the owner and diagnostics, the executor
    // fires as close to each deadline as it can. The timer does not start by itself.
    RepeatingTimer(Executor &executor, std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                   Handler handler);
    ~RepeatingTimer();

    RepeatingTimer(const RepeatingTimer &) = delete;
    RepeatingTimer &operator=(const RepeatingTimer &) = delete;

    // Fires at once and then every interval; a running timer starts over from now.
    void start();
    // start() with a new interval.
    void restart(std::chrono::nanoseconds interval);
    void stop();

    bool isRunning() const;
    std::chrono::nanoseconds interval() const;
    std::chrono::nanoseconds leeway() const { return m_leeway; }

private:
    struct State;
    static void fire(const std::weak_ptr<State> &weak, std::uint64_t generation, MonoTime deadline);
    static void schedule(const std::shared_ptr<State> &state, MonoTime deadline);

    std::shared_ptr<State> m_state;
    std::chrono::nanoseconds m_leeway;
};

} // namespace corvint
