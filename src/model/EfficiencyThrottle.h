#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace corvint {

// The throttle that holds processes in Efficiency Mode to a share of the processor, as the model drives it.
class EfficiencyThrottle {
public:
    virtual ~EfficiencyThrottle() = default;

    // The application's one throttle.
    static std::unique_ptr<EfficiencyThrottle> system();

    // The pids held now.
    virtual std::set<std::int32_t> pids() const = 0;
    // The held pids it only lowers in priority, as a terminal's foreground job, and never stops.
    virtual std::set<std::int32_t> foregroundJobs() const = 0;
    // The complete set to hold, each process by pid and start time: released ones are continued, new ones held.
    virtual void update(const std::map<std::int32_t, Date> &targets) = 0;
    // Continues every held process.
    virtual void releaseAll() = 0;
    // The complete set of pids the user suspended, which the throttle must leave stopped even where they stopped
    // with a held child (a wrapper such as sudo stops when its child stops).
    virtual void setSuspendedByUser(const std::set<std::int32_t> &pids) = 0;
};

} // namespace corvint
