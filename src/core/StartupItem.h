#pragma once

#include <QString>

namespace corvint {

// One thing that starts on its own: a login item, an app's background item, a user or system service.
struct StartupItem {
    // The same for the same item across loads.
    QString id;
    // It starts on its own.
    bool enabled = false;
    // This application may switch it on and off.
    bool canToggleHere = false;

    bool operator==(const StartupItem &) const = default;
};

} // namespace corvint
