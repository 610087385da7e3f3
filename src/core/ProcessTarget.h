#pragma once

#include "core/ProcSample.h"
#include "platform/Date.h"

#include <cstdint>
#include <optional>

namespace corvint {

// The process an action is meant for: a pid, and where known the time it started. Pids are taken from a snapshot
// and acted on later, after a confirmation or a password prompt; with the start time the action reaches only that
// process and treats a later one that reuses the pid as the old one having ended.
struct ProcessTarget {
    std::int32_t pid = 0;
    std::optional<Date> start;

    ProcessTarget() = default;
    ProcessTarget(std::int32_t pid) : pid(pid) {}
    ProcessTarget(std::int32_t pid, Date start) : pid(pid), start(start) {}
    ProcessTarget(const ProcSample &sample) : pid(sample.pid), start(sample.startTime) {}

    bool operator==(const ProcessTarget &) const = default;
};

} // namespace corvint
