#pragma once

#include "core/ProcessGroup.h"

#include <functional>
#include <vector>

namespace corvint {

// One group of a ranking, with the figure it was ranked by.
struct RankedGroup {
    ProcessGroup group;
    double metric = 0;
};

// The groups using the most of something: those whose figure is above 0 (a negative or NaN figure drops the
// group) and whose leader is not pid 0, largest first, equal figures in the given order, at most `count`.
std::vector<RankedGroup> rankTop(const std::vector<ProcessGroup> &groups,
                                 const std::function<double(const ProcessGroup &)> &metric, int count = 5);

} // namespace corvint
