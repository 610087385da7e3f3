#pragma once

#include "core/Executor.h"
#include "core/SamplerControl.h"
#include "ui/devtools/DemoMac.h"

#include <cstdint>

namespace corvint {

// The demo source in the sampler's place: the first start() hands over ticks 1 to 90 at once, so every history is
// full, then one tick per period on the executor, on a fixed grid. The period is the first start()'s; later calls
// of start(), stop() and refreshNow() change nothing, so the pictures keep their rhythm whatever the window does.
class DemoSampler final : public SamplerControl {
public:
    explicit DemoSampler(Executor &executor, DemoMac::User user = DemoMac::User::standard());
    ~DemoSampler() override;

    void start(double interval, Detail detail) override;
    void stop() override {}
    void refreshNow() override {}
    void setCountsProcesses(bool) override {}
    void setWantedFigures(Figures) override {}

    // Ticks handed over so far.
    std::int64_t tick() const { return m_tick; }
    // The running period; 0 before the first start().
    double period() const { return m_period; }

private:
    void deliver();
    void schedule(MonoTime deadline);

    Executor &m_executor;
    DemoMac::User m_user;
    std::int64_t m_tick = 0;
    double m_period = 0;
    Executor::Handle m_next;
};

} // namespace corvint
