/*
 * A count at or above the peak counts at once, a lower one after m_passes in a row.
 */
#include "proc/RecentPeak.h"

namespace corvint {

std::size_t RecentPeak::note(std::size_t count)
{
    if (count >= m_peak || ++m_below >= m_passes) {
        m_peak = count;
        m_below = 0;
    }
    return m_peak;
}

} // namespace corvint
