/*
 * Forwards the throttle interface to the one shared SpeedLimiter. The adapter has no state of its
 * own, so all objects that system() returns act on the same held processes.
 */
#include "model/EfficiencyThrottle.h"

#include "core/SpeedLimiter.h"

#include <vector>

namespace corvint {

namespace {

class SharedThrottle final : public EfficiencyThrottle {
public:
    std::set<std::int32_t> pids() const override { return SpeedLimiter::shared().pids(); }
    std::set<std::int32_t> foregroundJobs() const override { return SpeedLimiter::shared().foregroundJobs(); }

    void update(const std::map<std::int32_t, Date> &targets) override
    {
        // The limiter takes a flat list, so each pid and start time becomes one target. An empty
        // map still reaches it, as an empty list.
        std::vector<ProcessTarget> held;
        held.reserve(targets.size());
        for (const auto &[pid, start] : targets)
            held.emplace_back(pid, start);
        SpeedLimiter::shared().update(held);
    }

    void releaseAll() override { SpeedLimiter::shared().releaseAll(); }
    void setSuspendedByUser(const std::set<std::int32_t> &pids) override
    {
        SpeedLimiter::shared().setSuspendedByUser(pids);
    }
};

} // namespace

std::unique_ptr<EfficiencyThrottle> EfficiencyThrottle::system()
{
    return std::make_unique<SharedThrottle>();
}

} // namespace corvint
