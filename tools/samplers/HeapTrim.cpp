#include "samplers/HeapTrim.h"

#include "proc/HeapRelease.h"

namespace corvint::tools {

HeapTrim::HeapTrim()
{
    // The next burst's tables go in mappings of their own, not in the heap.
    HeapRelease::mapBlocksFrom(128 * 1024);
}

bool HeapTrim::after(std::size_t processes)
{
    if (processes >= m_peak) {
        m_peak = processes;
        return false;
    }
    if (processes * 2 > m_peak)
        return false;
    HeapRelease::giveBack();
    m_peak = processes;
    return true;
}

} // namespace corvint::tools
