#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace corvint {

// Tells which apps stopped answering, from _NET_WM_PING round trips: each window that lists the protocol gets one
// ping at a time; a window whose ping stays unanswered for the threshold makes its pid not responding until a reply
// comes back. Windows without the protocol are never pinged and never hung. It only keeps the books: the caller sends
// the pings it asks for and reports the replies (the workspace does both).
class HangDetector {
public:
    using Clock = std::function<std::chrono::nanoseconds()>; // monotonic
    static constexpr std::chrono::milliseconds defaultThreshold{5000};

    struct Ping {
        std::uint32_t window = 0;
        std::uint32_t timestamp = 0; // what the reply must carry back
        bool operator==(const Ping &) const = default;
    };
    struct Round {
        std::vector<Ping> pings;
        std::set<std::int32_t> hung;
    };

    explicit HangDetector(std::chrono::milliseconds threshold = defaultThreshold, Clock clock = {});

    // One check of the given pids, each with its windows that list _NET_WM_PING; windows no longer given are
    // forgotten. Returns the pings to send now and the pids that count as not responding.
    Round update(const std::map<std::int32_t, std::vector<std::uint32_t>> &pingableWindows);

    // A reply to a ping arrived (any thread).
    void pongReceived(std::uint32_t window, std::uint32_t timestamp);

    std::chrono::milliseconds threshold() const { return m_threshold; }

private:
    struct Pending {
        std::uint32_t timestamp = 0;
        std::chrono::nanoseconds sentAt{0};
        bool answered = false;
    };

    std::chrono::milliseconds m_threshold;
    Clock m_clock;
    std::mutex m_lock;
    std::unordered_map<std::uint32_t, Pending> m_pending; // by window
    std::uint32_t m_nextTimestamp = 1;
};

} // namespace corvint
