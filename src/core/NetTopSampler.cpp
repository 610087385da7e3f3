/*
 * Turns successive helper reports into per-process network rates. A runner delivers the text of
 * one report, the parser turns it into counters by pid, and sample() divides their growth since
 * the previous successful run by the time between the two. Runners come in two forms: one starts
 * the program for each report, the other keeps it running and falls back to the first form when
 * the program takes no requests.
 */
#include "core/NetTopSampler.h"

#include "platform/ChildProcess.h"
#include "platform/HelperPrograms.h"

#include <algorithm>
#include <csignal>
#include <memory>

namespace corvint {

NetTopSampler::NetTopSampler() : NetTopSampler(Starter([] { return requestRunner(HelperPrograms::netTop()); }))
{}

NetTopSampler::NetTopSampler(Runner runner) : m_run(std::move(runner))
{}

NetTopSampler::NetTopSampler(Starter start) : m_start(std::move(start))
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

NetTopSampler::Runner NetTopSampler::requestRunner(QString program, std::chrono::nanoseconds limit)
{
    // The kept helper's state between runs; `once` is the fallback that starts the program for
    // each report.
    struct Helper {
        std::unique_ptr<ChildProcess> child;
        bool answered = false;
        bool unsupported = false;
        Runner once;
    };
    // Shared because std::function needs a copyable callable, which a captured unique_ptr would
    // prevent.
    auto helper = std::make_shared<Helper>();
    helper->once = programRunner(program, limit);
    return [program = std::move(program), limit, helper]() -> std::optional<QString> {
        Helper &h = *helper;
        if (h.unsupported)
            return h.once();
        // A helper that ended between two samples is replaced here, without being taken for one
        // that can't answer requests.
        if (h.child && !h.child->isRunning())
            h.child.reset();
        if (!h.child) {
            auto child = std::make_unique<ChildProcess>();
            if (!child->start(program,
                              {QStringLiteral("-P"), QStringLiteral("-L"), QStringLiteral("0"), QStringLiteral("-x"),
                               QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out")},
                              {ChildProcess::Input::pipe, ChildProcess::Output::pipe, ChildProcess::Errors::null}))
                return std::nullopt;
            h.child = std::move(child);
            h.answered = false;
        }
        // One deadline covers the whole report, so output that trickles in can't extend the wait
        // with each read.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        QByteArray out;
        bool ended = !h.child->writeInput(QByteArrayLiteral("\n"), limit);
        bool timedOut = false;
        // A report ends with an empty line; its own lines never are.
        while (!ended && !timedOut && !out.endsWith("\n\n")) {
            const auto left = deadline - std::chrono::steady_clock::now();
            const auto read = left > std::chrono::nanoseconds::zero() ? h.child->readOutput(out, left)
                                                                      : ChildProcess::ReadResult::timedOut;
            ended = read == ChildProcess::ReadResult::ended;
            timedOut = read == ChildProcess::ReadResult::timedOut;
        }
        if (ended || timedOut) {
            // Destruction closes its pipes and leaves the reaping to the background.
            h.child->signalGroup(SIGKILL);
            // Only an end before the first answer switches to single runs for good. A timeout, or
            // an end after an answer, fails this run alone.
            h.unsupported = ended && !h.answered;
            h.child.reset();
            return h.unsupported ? h.once() : std::nullopt;
        }
        h.answered = true;
        // Drops the empty line that closes the report and keeps the newline of its last line.
        out.chop(1);
        return QString::fromUtf8(out);
    };
}

void NetTopSampler::sample(Date now)
{
    // Made at the first sample, and again after reset() has dropped the previous runner.
    if (!m_run && m_start)
        m_run = m_start();
    const std::optional<QString> output = m_run ? m_run() : std::nullopt;
    if (!output)
        return;
    NetCounters counters = NetTopParser::parse(*output);

    if (m_lastTime) {
        // 1000 bytes in 0.1 s are divided by 0.25 and give 4000 per second, not 10000. The floor
        // also covers a clock that was set back, where the difference is negative.
        const double elapsed = std::max(minimumElapsed, now - *m_lastTime);
        NetRates rates;
        for (const auto &[pid, bytes] : counters) {
            // A pid without an earlier count has no interval to measure; its whole total would
            // show up as a burst.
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
        m_ratesKnown = true;
    }
    // Copied before the move below empties `counters`. The two are kept apart because reset()
    // clears the baseline but not the totals.
    m_totals = counters;
    m_last = std::move(counters);
    m_lastTime = now;
}

void NetTopSampler::reset()
{
    // A runner that was passed in directly stays, since there is no starter to make another.
    if (m_start)
        m_run = nullptr;
    m_last.clear();
    m_rates.clear();
    m_lastTime.reset();
    m_ratesKnown = false;
}

} // namespace corvint
