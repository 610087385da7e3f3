/*
 * Ranks process groups by a caller's figure, sorting pointers so that only the groups that make
 * the cut are copied.
 */
#include "model/RankTop.h"

#include <algorithm>

namespace corvint {

std::vector<RankedGroup> rankTop(const std::vector<ProcessGroup> &groups,
                                 const std::function<double(const ProcessGroup &)> &metric, int count)
{
    // `group` points into `groups`, so a candidate holds only during this call.
    struct Candidate {
        const ProcessGroup *group;
        double metric;
    };
    std::vector<Candidate> kept;
    for (const ProcessGroup &group : groups) {
        const double m = metric(group);
        // `m > 0` is false for NaN too.
        if (m > 0 && group.leader.pid != 0)
            kept.push_back({&group, m});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate &a, const Candidate &b) { return a.metric > b.metric; });
    // A negative count becomes 0 before the cast, which would turn -1 into a huge size.
    const std::size_t n = std::min(kept.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::vector<RankedGroup> top;
    top.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        top.push_back({*kept[i].group, kept[i].metric});
    return top;
}

} // namespace corvint
