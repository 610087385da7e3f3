#pragma once

#include "ui/SettingsAnchor.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvint {

// The parts of the application the window shell starts but that are made elsewhere. Where one is missing, its
// menu items are disabled and the shell goes on without it.

// Shows the settings window at an anchor (none: its top); activate also brings the application forward.
using SettingsOpener = std::function<void(std::optional<SettingsAnchor> anchor, bool activate)>;

// The menu-bar (tray) item with its panel.
class MenuBarItem {
public:
    virtual ~MenuBarItem() = default;
    // Creates, refreshes or removes the item as the model's menu-bar settings say.
    virtual void apply() = 0;
    // Whether an item shows now: off, or no tray on this desktop, both count as none.
    virtual bool isShowing() const = 0;

    // Set by the delegate: the panel's Open and Settings rows.
    std::function<void()> openMain;
    std::function<void()> openSettings;
    // Set by the delegate: whether a global shortcut can exist on this desktop (none: it can).
    std::function<bool()> shortcutAvailable;
};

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
