#include "core/NetTopSampler.h"

#include "platform/ChildProcess.h"
#include "platform/HelperPrograms.h"

#include <algorithm>

namespace corvint {

NetTopSampler::NetTopSampler() : m_run(programRunner(HelperPrograms::netTop()))
{}

NetTopSampler::NetTopSampler(Runner runner) : m_run(std::move(runner))
{}

NetTopSampler::Runner NetTopSampler::programRunner(QString program, std::chrono::nanoseconds limit)
{
    return [program = std::move(program), limit]() -> std::optional<QString> {
        using namespace std::chrono_literals;
        ChildProcess::Limits limits;
        limits.killGrace = 250ms;
        limits.drainBound = 500ms;
        const ChildProcess::Completion done =
            ChildProcess::run(program,
                              {QStringLiteral("-P"), QStringLiteral("-L"), QStringLiteral("1"), QStringLiteral("-x"),
                               QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out")},
                              limit, ChildProcess::Errors::null, limits);
        // A helper that had to be ended may have printed part of its lines only.
        if (!done.launched || done.timedOut)
            return std::nullopt;
        return QString::fromUtf8(done.output);
    };
}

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
