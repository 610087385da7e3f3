#pragma once

#include <QObject>

#include <cstdint>

namespace corvint {

// Control-Shift-Escape pressed anywhere on the desktop, whichever application has the focus.
class GlobalShortcut : public QObject {
    Q_OBJECT
public:
    enum class Grab {
        registered,
        taken,       // another client holds the combination
        unavailable, // no X11 display: a native Wayland session has no global key grabs
    };

    using QObject::QObject;
    ~GlobalShortcut() override = default;

    // Takes the combination; grabbing again while registered answers registered and takes nothing twice.
    virtual Grab grab() = 0;
    // Gives the combination back; nothing when not registered.
    virtual void ungrab() = 0;
    virtual bool isGrabbed() const = 0;
    // Asks the window manager to bring a top-level window forward and focus it, on behalf of the user's action at
    // `timestamp` (the press's time, so focus-stealing prevention lets it through; 0: the server's time now).
    virtual bool activate(std::uintptr_t window, std::uint32_t timestamp) = 0;

signals:
    // One press (a held key does not repeat it), on the object's thread, with the server time of the press.
    void pressed(std::uint32_t timestamp);
};

} // namespace corvint
