#pragma once

#include "core/ActionError.h"
#include "core/ProcSample.h"
#include "core/StartupList.h"
#include "core/StartupLoader.h"

#include <vector>

namespace corvint {

// What the model asks of the startup-items engine. Every call blocks for as long as its system tools, or an
// administrator password prompt, take; the model makes them on background threads, several possibly at once.
class StartupBackend {
public:
    virtual ~StartupBackend() = default;

    // The items, with the running processes among `processes` found for each; never fails.
    virtual StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems) = 0;
    // Switches one item and checks that the system recorded it; cancelled when the password prompt was cancelled.
    virtual ActionResult setEnabled(const StartupItem &item, bool on) = 0;
    // Takes the items' launch files away (to the trash); cancelled as above.
    virtual ActionResult removeLeftovers(const std::vector<StartupItem> &items) = 0;
    // What the system can tell; by default what this one can.
    virtual StartupLoader::Capabilities capabilities() const { return StartupLoader::systemCapabilities(); }
};

} // namespace corvint
