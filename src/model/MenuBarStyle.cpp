/*
 * Maps each tray style to its stored text and its displayed title, and finds a style again from
 * the stored text.
 */
#include "model/MenuBarStyle.h"

namespace corvint {

QString rawValue(MenuBarStyle style)
{
    switch (style) {
    case MenuBarStyle::cpuGraph:
        return QStringLiteral("cpuGraph");
    case MenuBarStyle::cpuMemory:
        return QStringLiteral("cpuMemory");
    case MenuBarStyle::icon:
        return QStringLiteral("icon");
    }
    // Reached only by a value outside the enum, which is then written as the first style.
    return QStringLiteral("cpuGraph");
}

std::optional<MenuBarStyle> menuBarStyleFromRawValue(const QString &text)
{
    // Comparing with rawValue() keeps both directions in step; a new style must also be in
    // allMenuBarStyles to be read back.
    for (MenuBarStyle style : allMenuBarStyles) {
        if (rawValue(style) == text)
            return style;
    }
    return std::nullopt;
}

QString title(MenuBarStyle style)
{
    switch (style) {
    case MenuBarStyle::cpuGraph:
        return QStringLiteral("CPU graph and percentage");
    case MenuBarStyle::cpuMemory:
        return QStringLiteral("CPU and memory");
    case MenuBarStyle::icon:
        return QStringLiteral("Icon only");
    }
    return {};
}

} // namespace corvint
