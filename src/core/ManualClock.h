#pragma once

#include "core/Clock.h"

#include <mutex>

namespace corvint {

// A clock that moves only when told to. Both readings move together on advance(), so an interval measured on the
// monotonic reading matches the change of the wall reading.
class ManualClock final : public Clock {
public:
    // Starts at an arbitrary monotonic point and at the given wall time.
    explicit ManualClock(Date wall = 1'700'000'000.0);

    MonoTime monotonic() const override;
    Date wall() const override;

    // Moves both readings forward; a negative step is ignored, since the monotonic reading never goes back.
    void advance(std::chrono::nanoseconds step);
    // Sets the wall reading alone, as a change of the system time would.
    void setWall(Date wall);

private:
    mutable std::mutex m_mutex;
    MonoTime m_monotonic{std::chrono::seconds(1000)};
    Date m_wall;
};

} // namespace corvint
