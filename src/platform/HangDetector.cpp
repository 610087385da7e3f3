/*
 * Each update rebuilds the table of pending pings from the windows it is given, so a window left
 * out is forgotten along with its ping. An unanswered ping is carried over with its first send
 * time, while an answered one is replaced by a new ping in the next round. Replies are marked
 * under the same lock, since they may come from another thread.
 */
#include "platform/HangDetector.h"

#include <time.h>

namespace corvint {

HangDetector::HangDetector(std::chrono::milliseconds threshold, Clock clock)
    : m_threshold(threshold), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        };
}

HangDetector::Round HangDetector::update(const std::map<std::int32_t, std::vector<std::uint32_t>> &pingableWindows)
{
    const std::chrono::nanoseconds now = m_clock();
    Round round;
    std::lock_guard guard(m_lock);
    std::unordered_map<std::uint32_t, Pending> kept;
    for (const auto &[pid, windows] : pingableWindows) {
        for (std::uint32_t window : windows) {
            // A window listed twice is handled once, for the lowest pid that has it, as the map is
            // ordered.
            if (kept.count(window))
                continue;
            auto it = m_pending.find(window);
            if (it != m_pending.end() && !it->second.answered) {
                kept.emplace(window, it->second);
                // With a threshold of 5000 ms, a ping sent at 10 s makes its pid hung from 15 s
                // on.
                if (now - it->second.sentAt >= m_threshold)
                    round.hung.insert(pid);
                continue;
            }
            // Zero is CurrentTime in X; never use it as a ping's stamp.
            if (m_nextTimestamp == 0)
                m_nextTimestamp = 1;
            const Pending ping{m_nextTimestamp++, now, false};
            kept.emplace(window, ping);
            round.pings.push_back({window, ping.timestamp});
        }
    }
    m_pending = std::move(kept);
    return round;
}

void HangDetector::pongReceived(std::uint32_t window, std::uint32_t timestamp)
{
    std::lock_guard guard(m_lock);
    auto it = m_pending.find(window);
    // The stamp must match, so a late reply to an earlier ping does not answer the current one.
    if (it != m_pending.end() && it->second.timestamp == timestamp)
        it->second.answered = true;
}

} // namespace corvint
