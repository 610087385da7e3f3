#pragma once

#include "model/StartupBackend.h"

namespace corvint {

// The demo's startup list: the same 11 items on every load, login items allowed and everything readable. The demo's
// items stand for nothing on this machine, so switching and removing change nothing and say so.
class DemoStartupBackend final : public StartupBackend {
public:
    StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems) override;
    ActionResult setEnabled(const StartupItem &item, bool on) override;
    ActionResult removeLeftovers(const std::vector<StartupItem> &items) override;

    // "Demo data: nothing was changed."
    static ActionError untouched();
};

} // namespace corvint
