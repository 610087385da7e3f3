#pragma once

namespace corvint {

// Whether the application shows in the taskbar: regular while its window may show, accessory while it lives on
// in the background (tray only). A flag: with no window shown, nothing is in the taskbar anyway.
enum class DockPolicy { regular, accessory };

DockPolicy dockPolicy();
void setDockPolicy(DockPolicy policy);

} // namespace corvint
