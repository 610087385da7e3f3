#pragma once

#include <cstddef>
#include <cstdint>

namespace corvint {

// The count that a reader's per-process lists keep room for (see PeakCapacity): the largest of its recent passes
// rather than the last. Bursts of processes that come back every few seconds, as a build's do, then find their room
// still made; given back at each fall, it was made again at each rise, at a page fault for every few elements. The
// room of a burst that doesn't come back goes `passes` passes after the count last reached it.
class RecentPeak {
public:
    static constexpr std::uint32_t defaultPasses = 10;

    explicit RecentPeak(std::uint32_t passes = defaultPasses) : m_passes(passes) {}

    // Once a pass with its count; gives the count to keep room for, never below `count`.
    std::size_t note(std::size_t count);

private:
    std::uint32_t m_passes;
    std::size_t m_peak = 0;
    std::uint32_t m_below = 0; // passes in a row below m_peak
};

} // namespace corvint
