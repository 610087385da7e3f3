#pragma once

// Containers kept from pass to pass (the per-process lists of the readers, lookup tables by pid) keep the room of their
// largest pass, which after a burst of processes is memory held for processes long gone. These give it back once the
// room is more than twice what is in use, or than twice what the reader's recent passes used (RecentPeak), so a count
// that wavers doesn't make them reallocate from pass to pass.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace corvint::PeakCapacity {

// Room for fewer elements than this is never worth giving back.
inline constexpr std::size_t smallest = 256;

constexpr bool isSlack(std::size_t room, std::size_t used)
{
    return room > smallest && room > 2 * used;
}

// A vector in use, whose room is kept for `keep` elements (a RecentPeak's count) or its size, whichever is more:
// beyond twice that, cut to it.
template <typename T> void fit(std::vector<T> &v, std::size_t keep = 0)
{
    keep = std::max(keep, v.size());
    if (!isSlack(v.capacity(), keep))
        return;
    std::vector<T> fitted;
    fitted.reserve(keep);
    std::move(v.begin(), v.end(), std::back_inserter(fitted));
    v = std::move(fitted);
}

// An empty spare vector that will hold about `expected` elements next: its room cut to that.
template <typename T> void fitSpare(std::vector<T> &spare, std::size_t expected)
{
    if (!isSlack(spare.capacity(), expected))
        return;
    std::vector<T> fresh;
    fresh.reserve(expected);
    spare = std::move(fresh);
}

// A std::unordered_map or set: its buckets cut to what its elements need.
template <typename Table> void fitTable(Table &table)
{
    if (isSlack(table.bucket_count(), table.size()))
        table.rehash(0);
}

} // namespace corvint::PeakCapacity
