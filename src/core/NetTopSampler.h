#pragma once

#include "core/Date.h"
#include "core/NetTopParser.h"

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

    // Rates divide by at least this, however close two runs are.
    static constexpr double minimumElapsed = 0.25;
    // A helper that has not finished by then is ended and its run counts as failed, so that a hung helper can't
    // stall the sampler's queue.
    static constexpr std::chrono::seconds timeLimit{3};

    // Runs the nettop helper found by HelperPrograms::netTop().
    NetTopSampler();
    explicit NetTopSampler(Runner runner);

    // A runner for the helper at `program` with the arguments "-P -L 1 -x -J bytes_in,bytes_out".
    static Runner programRunner(QString program, std::chrono::nanoseconds limit = timeLimit);

    // Runs the program once: rates from the previous successful run, totals from this one. A failed run changes
    // nothing.
    void sample(Date now);

    // Back to a first run; totals stay until the next run replaces them.
    void reset();

    // Bytes per second since the previous run; a process without an entry had no traffic, or is new.
    const NetRates &rates() const { return m_rates; }
    // Counters of the latest run.
    const NetCounters &totals() const { return m_totals; }
    std::optional<Date> lastTime() const { return m_lastTime; }

private:
    Runner m_run;
    NetCounters m_last;
    std::optional<Date> m_lastTime;
    NetRates m_rates;
    NetCounters m_totals;
};

} // namespace corvint
