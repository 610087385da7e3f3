#pragma once

#include "core/NetTopParser.h"
#include "platform/Date.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvint {

// Per-process network rates and totals from one run of the nettop stand-in per network sample. Used on the
// sampler's queue only.
class NetTopSampler {
public:
    // One run's output, or nothing when the program couldn't be launched or didn't finish in time.
    using Runner = std::function<std::optional<QString>()>;
    // Makes a runner when a sample needs one.
    using Starter = std::function<Runner()>;

    // Rates divide by at least this, however close two runs are.
    static constexpr double minimumElapsed = 0.25;
    // A helper that has not finished by then is ended and its run counts as failed, so that a hung helper can't
    // stall the sampler's queue.
    static constexpr std::chrono::seconds timeLimit{3};

    // Keeps the nettop helper found by HelperPrograms::netTop() running and asks it for each report, until reset().
    NetTopSampler();
    explicit NetTopSampler(Runner runner);
    // A runner from `start` on the first sample and on the first after each reset(); reset() drops the runner, so
    // a kept helper doesn't idle while nobody samples.
    explicit NetTopSampler(Starter start);

    // A runner for the helper at `program` with the arguments "-P -L 1 -x -J bytes_in,bytes_out".
    static Runner programRunner(QString program, std::chrono::nanoseconds limit = timeLimit);
    // A runner that keeps one helper running with "-P -L 0 -x -J bytes_in,bytes_out" and asks it for a report with
    // a line on its stdin, which saves starting a program per sample. A helper that doesn't answer in time is ended
    // and the run counts as failed; the next run starts a new one. A helper that ends before its first report
    // doesn't take requests: from then on every run starts the program once, as programRunner does. The helper
    // ends when the runner is destroyed, since its stdin closes.
    static Runner requestRunner(QString program, std::chrono::nanoseconds limit = timeLimit);

    // Runs the program once: rates from the previous successful run, totals from this one. A failed run changes
    // nothing.
    void sample(Date now);

    // Back to a first run; totals stay until the next run replaces them. A runner made by a Starter is dropped.
    void reset();

    // Bytes per second since the previous run; a process without an entry had no traffic, or is new.
    const NetRates &rates() const { return m_rates; }
    // Counters of the latest run.
    const NetCounters &totals() const { return m_totals; }
    std::optional<Date> lastTime() const { return m_lastTime; }
    // Whether rates() measures an interval: two runs have succeeded since the start or the last reset().
    bool ratesKnown() const { return m_ratesKnown; }

private:
    Starter m_start;
    Runner m_run;
    NetCounters m_last;
    std::optional<Date> m_lastTime;
    NetRates m_rates;
    NetCounters m_totals;
    bool m_ratesKnown = false;
};

} // namespace corvint
