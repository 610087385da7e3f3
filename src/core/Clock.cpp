/*
 * Supplies the system's real clocks through one stateless object, created on first use and shared
 * by all callers.
 */
#include "core/Clock.h"

#include "platform/MonoClock.h"

namespace corvint {

namespace {

class SystemClock final : public Clock {
public:
    MonoTime monotonic() const override { return MonoTime(MonoClock::nowNanos()); }
    Date wall() const override { return now(); }
};

} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace corvint
