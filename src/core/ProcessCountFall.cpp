/*
 * Tracks the highest count since the last reported fall.
 */
#include "core/ProcessCountFall.h"

#include <algorithm>

namespace corvint {

ProcessCountFall::ProcessCountFall(std::int64_t least) : m_least(least)
{}

bool ProcessCountFall::note(std::int64_t count)
{
    const std::int64_t fall = m_high - count;
    // From a high of 2400 with least 500, 1800 is a fall and 1850 is not.
    if (fall >= m_least && fall * 4 >= m_high) {
        m_high = count;
        return true;
    }
    m_high = std::max(m_high, count);
    return false;
}

} // namespace corvint
