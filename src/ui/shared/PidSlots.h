#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvint {

// Pid to a place in a list, looked up once per process on every tick: open addressing, one allocation while no more
// pids come than expected; more make it grow, so it never fills.
class PidSlots {
public:
    static constexpr std::size_t none = std::size_t(-1);

    explicit PidSlots(std::size_t expected);

    // Stores the place unless the pid has one; false when it had.
    bool add(std::int32_t pid, std::size_t place);
    // The place stored for the pid, or `none`.
    std::size_t find(std::int32_t pid) const;

private:
    struct Slot {
        std::int32_t pid = 0;
        std::size_t place = none;
    };

    std::size_t slotOf(std::int32_t pid) const
    {
        return std::size_t((std::uint64_t(std::uint32_t(pid)) * 0x9E3779B97F4A7C15ull) >> 32) & (m_slots.size() - 1);
    }

    // Doubles the slots, keeping every stored pid.
    void grow();

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace corvint
