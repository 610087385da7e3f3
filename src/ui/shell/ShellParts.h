#pragma once

#include "ui/settings/SettingsAnchor.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvint {

// The parts of the application the window shell starts but that are made elsewhere. Where one is missing, its
// menu items are disabled and the shell goes on without it.

// Shows the settings window at an anchor (none: its top); activate also brings the application forward.
using SettingsOpener = std::function<void(std::optional<SettingsAnchor> anchor, bool activate)>;

// The software updater.
class Updater {
public:
    virtual ~Updater() = default;
    // Makes the live checker and controller; the settings opener is how it shows its section.
    virtual void live(SettingsOpener showSettings) = 0;
    // Check for Updates…: the settings at the update section, then a check.
    virtual void checkForUpdates() = 0;
    // The daily schedule.
    virtual void start() = 0;
};

} // namespace corvint
