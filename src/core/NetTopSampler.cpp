#include "core/NetTopSampler.h"

#include <algorithm>

namespace corvint {

NetTopSampler::NetTopSampler(Runner runner) : m_run(std::move(runner))
{}

void NetTopSampler::sample(Date now)
{
    const std::optional<QString> output = m_run ? m_run() : std::nullopt;
    if (!output)
        return;
    NetCounters counters = NetTopParser::parse(*output);

    if (m_lastTime) {
        const double elapsed = std::max(minimumElapsed, now - *m_lastTime);
        NetRates rates;
        for (const auto &[pid, bytes] : counters) {
            const auto before = m_last.find(pid);
            if (before == m_last.end())
                continue;
            // A counter that went down (a reused pid, a closed socket) counts as no traffic.
            const std::uint64_t in =
                bytes.bytesIn > before->second.bytesIn ? bytes.bytesIn - before->second.bytesIn : 0;
            const std::uint64_t out =
                bytes.bytesOut > before->second.bytesOut ? bytes.bytesOut - before->second.bytesOut : 0;
            if (in == 0 && out == 0)
                continue;
            rates.emplace(pid, NetRate{static_cast<double>(in) / elapsed, static_cast<double>(out) / elapsed});
        }
        m_rates = std::move(rates);
    }
    m_totals = counters;
    m_last = std::move(counters);
    m_lastTime = now;
}

void NetTopSampler::reset()
{
    m_last.clear();
    m_rates.clear();
    m_lastTime.reset();
}

} // namespace corvint
