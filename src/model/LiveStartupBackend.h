/*
 * Implements StartupBackend by keeping one environment, live unless the caller gives another, and
 * handing it to the loader functions.
 */
#pragma once

#include "core/StartupLoader.h"
#include "model/StartupBackend.h"

namespace corvint {

// The startup-items engine over this machine (or over the environment given).
class LiveStartupBackend : public StartupBackend {
public:
    explicit LiveStartupBackend(StartupLoader::Environment environment = StartupLoader::Environment::live());

    StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems) override;
    ActionResult setEnabled(const StartupItem &item, bool on) override;
    ActionResult removeLeftovers(const std::vector<StartupItem> &items) override;
    StartupLoader::Capabilities capabilities() const override;

private:
    // Set at construction and not replaced by the methods here, so listing and changing items work
    // through the same environment.
    StartupLoader::Environment m_environment;
};

} // namespace corvint
