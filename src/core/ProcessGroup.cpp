/*
 * Adds up the members' figures afresh on each call and derives the row's state from its leader and
 * members. The sums share one template that reads the member list alone, so the leader counts only
 * by being in that list. figure() goes through the same getters and so keeps their caps.
 */
#include "core/ProcessGroup.h"

#include <algorithm>

namespace corvint {

namespace {

// T is both the running total's type and the result's, so whole-number totals never pass through a
// double. No members gives zero.
template <typename T, typename F> T sum(const std::vector<ProcSample> &members, F value)
{
    T total{};
    for (const auto &m : members)
        total += value(m);
    return total;
}

} // namespace

double ProcessGroup::cpu() const
{
    // The cap applies to the finished sum: members at 0.7 and 0.6 make 1.3, returned as 1.0.
    return std::min(sum<double>(members, [](const ProcSample &m) { return m.cpu; }), 1.0);
}

double ProcessGroup::gpu() const
{
    return std::min(sum<double>(members, [](const ProcSample &m) { return m.gpu; }), 1.0);
}

std::uint64_t ProcessGroup::memory() const
{
    return sum<std::uint64_t>(members, [](const ProcSample &m) { return m.memory; });
}

double ProcessGroup::diskRate() const
{
    return sum<double>(members, [](const ProcSample &m) { return m.diskReadRate + m.diskWriteRate; });
}

double ProcessGroup::netRate() const
{
    return sum<double>(members, [](const ProcSample &m) { return m.netInRate + m.netOutRate; });
}

double ProcessGroup::energyImpact() const
{
    return sum<double>(members, [](const ProcSample &m) { return m.energyImpact; });
}

double ProcessGroup::cpuTime() const
{
    return sum<double>(members, [](const ProcSample &m) { return m.cpuTime; });
}

std::uint64_t ProcessGroup::diskReadTotal() const
{
    return sum<std::uint64_t>(members, [](const ProcSample &m) { return m.diskReadTotal; });
}

std::uint64_t ProcessGroup::diskWriteTotal() const
{
    return sum<std::uint64_t>(members, [](const ProcSample &m) { return m.diskWriteTotal; });
}

std::uint64_t ProcessGroup::netTotal() const
{
    return sum<std::uint64_t>(members, [](const ProcSample &m) { return m.netInTotal + m.netOutTotal; });
}

double ProcessGroup::energyTotal() const
{
    return sum<double>(members, [](const ProcSample &m) { return m.energyTotal; });
}

std::int64_t ProcessGroup::threads() const
{
    return sum<std::int64_t>(members, [](const ProcSample &m) { return m.threads; });
}

double ProcessGroup::figure(GroupFigure figure) const
{
    switch (figure) {
    case GroupFigure::cpu:
        return cpu();
    case GroupFigure::memory:
        // A double holds whole numbers exactly only up to 2^53; larger totals may be rounded.
        return static_cast<double>(memory());
    case GroupFigure::diskRate:
        return diskRate();
    case GroupFigure::netRate:
        return netRate();
    case GroupFigure::gpu:
        return gpu();
    }
    return 0;
}

ProcStatus ProcessGroup::status() const
{
    // all_of is true for an empty list, so without the first test a group with no members would
    // count as suspended.
    const bool allSuspended = !members.empty() && std::all_of(members.begin(), members.end(), [](const ProcSample &m) {
        return m.status == ProcStatus::suspended;
    });
    // A suspended leader is enough by itself, whereas one suspended helper under a running leader
    // leaves the row running.
    if (leader.status == ProcStatus::suspended || allSuspended)
        return ProcStatus::suspended;
    // Only the leader is asked: another member that stops responding doesn't change the row.
    if (leader.status == ProcStatus::notResponding)
        return ProcStatus::notResponding;
    return ProcStatus::running;
}

bool ProcessGroup::efficiencyMode() const
{
    return !members.empty() &&
           std::all_of(members.begin(), members.end(), [](const ProcSample &m) { return m.efficiencyMode; });
}

} // namespace corvint
