#pragma once

#include "core/ProcSample.h"
#include "core/SystemStats.h"
#include "platform/AppInfo.h"
#include "platform/Date.h"

#include <vector>

namespace corvint {

// The result of one sampler tick. No equality: two ticks are never the same thing.
struct Snapshot {
    Date time = distantPast;
    double interval = 1.0;
    std::vector<ProcSample> processes;
    std::vector<AppInfo> apps;
    SystemStats system;
    bool processesWarming = false;

    Snapshot() = default;
    Snapshot(Date time, double interval, std::vector<ProcSample> processes, std::vector<AppInfo> apps,
             SystemStats system)
        : time(time),
          interval(interval),
          processes(std::move(processes)),
          apps(std::move(apps)),
          system(std::move(system))
    {}

    // The state before any tick: distant-past time, interval 1.
    static const Snapshot &empty();

    bool operator==(const Snapshot &) const = delete;
};

inline const Snapshot &Snapshot::empty()
{
    static const Snapshot snapshot(distantPast, 1.0, {}, {}, SystemStats());
    return snapshot;
}

} // namespace corvint
