#pragma once

#include "model/EfficiencyThrottle.h"
#include "model/PrioritySetter.h"

namespace corvint {

// Efficiency Mode on the demo's invented pids: holds, slows and releases nothing.
class DemoEfficiency final : public EfficiencyThrottle, public PrioritySetter {
public:
    std::set<std::int32_t> pids() const override { return {}; }
    std::set<std::int32_t> foregroundJobs() const override { return {}; }
    void update(const std::map<std::int32_t, Date> &) override {}
    void releaseAll() override {}
    void setSuspendedByUser(const std::set<std::int32_t> &) override {}
    void setBackground(std::int32_t, Date) override {}
    void setNormal(std::int32_t, Date) override {}
};

} // namespace corvint
