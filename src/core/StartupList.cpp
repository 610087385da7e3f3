/*
 * Hands the list's items to the grouping code, storing nothing.
 */
#include "core/StartupList.h"

#include "core/StartupGrouping.h"

namespace corvint {

std::vector<StartupGroup> StartupList::groups() const
{
    return StartupGrouping::grouped(items);
}

} // namespace corvint
