#pragma once

#include <cstddef>

namespace corvint::tools {

// Gives a long-running stand-in's free heap back to the system after a burst of processes. What a sample of tens of
// thousands of processes allocates is freed with the sample, but the allocator keeps the pages it held, and without
// this the stand-in stays at its largest size for good. Large blocks are mapped and unmapped on their own; the rest is
// released once the process count has fallen to half its peak since the last release.
class HeapTrim {
public:
    HeapTrim();

    // After a sample of `processes` processes; true when it released the free heap.
    bool after(std::size_t processes);

private:
    std::size_t m_peak = 0;
};

} // namespace corvint::tools
