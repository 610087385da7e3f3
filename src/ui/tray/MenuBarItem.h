#pragma once

#include "model/TrayPresence.h"

#include <functional>

namespace corvint {

// The menu-bar (tray) item with its panel.
class MenuBarItem : public TrayPresence {
public:
    virtual ~MenuBarItem() = default;
    // Creates, refreshes or removes the item as the model's menu-bar settings say.
    virtual void apply() = 0;
    // Whether an item shows now: off, or no tray on this desktop, both count as none.
    bool isShowing() const override = 0;

    // Set by the delegate: the panel's Open and Settings rows.
    std::function<void()> openMain;
    std::function<void()> openSettings;
    // Set by the delegate: whether a global shortcut can exist on this desktop (none: it can).
    std::function<bool()> shortcutAvailable;
};

} // namespace corvint
