/*
 * A hash table with linear probing. A slot is free while its place is `none`, so that value must
 * not be stored as a place. Nothing is ever removed, which lets a probe stop at the first free
 * slot.
 */
#include "ui/shared/PidSlots.h"

#include <algorithm>
#include <bit>

namespace corvint {

// The size must be a power of two for the index mask: 100 expected pids give 200, rounded up to
// 256.
PidSlots::PidSlots(std::size_t expected) : m_slots(std::bit_ceil(std::max<std::size_t>(16, expected * 2)))
{}

bool PidSlots::add(std::int32_t pid, std::size_t place)
{
    // At most half full: a probe always ends at a free slot.
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    for (std::size_t at = slotOf(pid);; at = (at + 1) & (m_slots.size() - 1)) {
        Slot &slot = m_slots[at];
        if (slot.place == none) {
            slot = {pid, place};
            ++m_used;
            return true;
        }
        if (slot.pid == pid)
            return false;
    }
}

void PidSlots::grow()
{
    // A pid's slot depends on the table size, so each one is placed afresh.
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    for (const Slot &kept : old) {
        if (kept.place == none)
            continue;
        std::size_t at = slotOf(kept.pid);
        while (m_slots[at].place != none)
            at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = kept;
    }
}

std::size_t PidSlots::find(std::int32_t pid) const
{
    for (std::size_t at = slotOf(pid);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot &slot = m_slots[at];
        // A free slot's place is already `none`, so one return serves both outcomes.
        if (slot.place == none || slot.pid == pid)
            return slot.place;
    }
}

} // namespace corvint
