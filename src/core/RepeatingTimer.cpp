/*
 * Runs a handler on a time grid by posting one task at a time: each firing calls the handler, then
 * posts the next. Posted tasks reach the shared state weakly, and its mutex guards everything that
 * changes after construction.
 */
#include "core/RepeatingTimer.h"

#include <mutex>

namespace corvint {

struct RepeatingTimer::State {
    State(Executor &e, Handler h, std::chrono::nanoseconds i) : executor(e), handler(std::move(h)), interval(i) {}

    Executor &executor;
    Handler handler;
    std::mutex mutex;
    std::chrono::nanoseconds interval;
    // Bumped by every start and stop, so firings of an earlier run recognise themselves as stale.
    std::uint64_t generation = 0;
    bool running = false;
    Executor::Handle pending;
};

RepeatingTimer::RepeatingTimer(Executor &executor, std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                               Handler handler)
    : m_state(std::make_shared<State>(executor, std::move(handler), interval)), m_leeway(leeway)
{
    // fire() divides by the interval, so zero must never get in.
    if (m_state->interval.count() <= 0)
        m_state->interval = std::chrono::milliseconds(1);
}

RepeatingTimer::~RepeatingTimer()
{
    stop();
}

void RepeatingTimer::start()
{
    std::lock_guard lock(m_state->mutex);
    m_state->pending.cancel();
    ++m_state->generation;
    m_state->running = true;
    schedule(m_state, m_state->executor.clock().monotonic());
}

void RepeatingTimer::restart(std::chrono::nanoseconds interval)
{
    {
        // The scope ends before start(), which locks the same non-recursive mutex.
        std::lock_guard lock(m_state->mutex);
        m_state->interval = interval.count() > 0 ? interval : std::chrono::milliseconds(1);
    }
    start();
}

void RepeatingTimer::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->pending.cancel();
    m_state->pending = {};
    ++m_state->generation;
    m_state->running = false;
}

bool RepeatingTimer::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

std::chrono::nanoseconds RepeatingTimer::interval() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->interval;
}

// Called with the state's mutex held.
void RepeatingTimer::schedule(const std::shared_ptr<State> &state, MonoTime deadline)
{
    // A waiting task must not keep the state alive once the timer is gone.
    const std::weak_ptr<State> weak = state;
    const std::uint64_t generation = state->generation;
    state->pending =
        state->executor.postAt(deadline, [weak, generation, deadline] { fire(weak, generation, deadline); });
}

void RepeatingTimer::fire(const std::weak_ptr<State> &weak, std::uint64_t generation, MonoTime deadline)
{
    const auto state = weak.lock();
    if (!state)
        return;
    MonoTime gridPoint;
    {
        std::lock_guard lock(state->mutex);
        if (state->generation != generation)
            return;
        // The latest grid point that has passed: this one firing stands for all of them.
        const MonoTime now = state->executor.clock().monotonic();
        // With a deadline of 100 ms, an interval of 30 and now at 175, 75 / 30 gives 2 whole
        // steps: the grid point is 160 and the next deadline 190.
        gridPoint = deadline;
        if (now > deadline)
            gridPoint += (now - deadline) / state->interval * state->interval;
    }
    // Called without the mutex, so the handler can itself stop or restart the timer without
    // deadlock.
    state->handler();
    std::lock_guard lock(state->mutex);
    // The handler may have stopped or restarted the timer; posting regardless would revive a
    // stopped one or run a second chain beside the new one.
    if (state->generation == generation)
        schedule(state, gridPoint + state->interval);
}

} // namespace corvint
