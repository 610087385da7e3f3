/*
 * An open-addressing hash table from pid to place, probed linearly from a pid's home slot until
 * the pid or a free slot turns up.
 */
#include "ui/PidSlots.h"

#include <algorithm>
#include <bit>

namespace corvint {

// The mask in the probes needs a power of two: 20 expected pids give 64 slots. Adding never grows
// the table, and a free slot must remain for a probe to end.
PidSlots::PidSlots(std::size_t expected) : m_slots(std::bit_ceil(std::max<std::size_t>(16, expected * 2)))
{}

bool PidSlots::add(std::int32_t pid, std::size_t place)
{
    for (std::size_t at = slotOf(pid);; at = (at + 1) & (m_slots.size() - 1)) {
        Slot &slot = m_slots[at];
        if (slot.place == none) {
            slot = {pid, place};
            return true;
        }
        if (slot.pid == pid)
            return false;
    }
}

std::size_t PidSlots::find(std::int32_t pid) const
{
    for (std::size_t at = slotOf(pid);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot &slot = m_slots[at];
        if (slot.place == none || slot.pid == pid)
            return slot.place;
    }
}

} // namespace corvint
