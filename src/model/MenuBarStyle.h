#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvint {

// What the tray item (the menu-bar item of the name) shows: a processor graph, processor and memory
// figures, or the icon alone.
enum class MenuBarStyle { cpuGraph, cpuMemory, icon };

// Every style, in declared order.
inline constexpr std::array allMenuBarStyles{MenuBarStyle::cpuGraph, MenuBarStyle::cpuMemory, MenuBarStyle::icon};

// The case name ("cpuMemory"); the style is stored by it.
QString rawValue(MenuBarStyle style);
// The style whose raw value is exactly the text; none for any other text.
std::optional<MenuBarStyle> menuBarStyleFromRawValue(const QString &text);

// The title the settings picker shows ("CPU and memory").
QString title(MenuBarStyle style);

} // namespace corvint
