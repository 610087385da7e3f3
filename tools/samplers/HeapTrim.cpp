#include "samplers/HeapTrim.h"

#include <malloc.h>

namespace corvint::tools {

HeapTrim::HeapTrim()
{
    // A fixed threshold also stops the allocator from raising it after each large free, which would put the next
    // burst's tables in the heap instead of in mappings of their own.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool HeapTrim::after(std::size_t processes)
{
    if (processes >= m_peak) {
        m_peak = processes;
        return false;
    }
    if (processes * 2 > m_peak)
        return false;
    ::malloc_trim(0);
    m_peak = processes;
    return true;
}

} // namespace corvint::tools
