#pragma once

#include <cstdint>

namespace corvint {

// Tells when the machine's process count has fallen far enough below its high point that the memory which held the
// others is worth giving back: by a quarter of that high point and by at least `least` processes. The high point then
// starts over from the fallen count, so a long slide down gives a few falls, and a count that stays put gives none.
class ProcessCountFall {
public:
    explicit ProcessCountFall(std::int64_t least = 500);

    // Notes one tick's count; true on the tick that first stands that far below the high point.
    bool note(std::int64_t count);

private:
    std::int64_t m_least;
    std::int64_t m_high = 0;
};

} // namespace corvint
