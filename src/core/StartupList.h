#pragma once

#include "core/StartupGroup.h"
#include "core/StartupItem.h"

#include <vector>

namespace corvint {

// The result of one load of the startup items. A load never fails: what it could not read shows in the flags.
struct StartupList {
    std::vector<StartupItem> items;
    // The login items could not be listed.
    bool loginItemsDenied = false;
    // The system's record of what may run in the background could be read.
    bool systemSettingsReadable = true;

    // The items grouped by owning app or vendor, afresh on every call.
    std::vector<StartupGroup> groups() const;

    bool operator==(const StartupList &) const = default;
};

} // namespace corvint
