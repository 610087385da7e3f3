#pragma once

#include <functional>

namespace corvint {

// What the panel's three rows do, set by whoever builds the panel. An empty openSettings dims its row.
struct MenuPanelActions {
    std::function<void()> openMain;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

} // namespace corvint
