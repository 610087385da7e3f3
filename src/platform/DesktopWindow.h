#pragma once

#include <QString>
#include <cstdint>

namespace corvint {

// What the X server and the window manager say about one top-level client window.
struct DesktopWindow {
    enum class Type {
        normal, // _NET_WM_WINDOW_TYPE_NORMAL, or no type and not transient
        dialog, // _DIALOG, or no type and transient for another window
        utility,
        other, // dock, desktop, splash, toolbar, menu, notification, ...
    };

    std::uint32_t id = 0;
    std::int32_t pid = 0;  // 0 when neither the window nor the X server tells
    QString wmClass;       // WM_CLASS, class part
    QString wmInstance;    // WM_CLASS, instance part
    QString applicationID; // _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE
    Type type = Type::normal;
    bool skipTaskbar = false;
    bool hidden = false; // minimised (_NET_WM_STATE_HIDDEN)
    bool supportsPing = false;
    bool supportsDelete = false;

    bool operator==(const DesktopWindow &) const = default;
};

} // namespace corvint
