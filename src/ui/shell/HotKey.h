#pragma once

#include "platform/GlobalShortcut.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvint {

// Control-Shift-Escape for the application: registered and unregistered as the setting says, and a press runs the
// action on the main thread, after the event that carried it has been handled.
class HotKey : public QObject {
    Q_OBJECT
public:
    HotKey(std::unique_ptr<GlobalShortcut> shortcut, std::function<void()> action, QObject *parent = nullptr);
    ~HotKey() override;

    // The instance whose action a press runs: the last one registered.
    static HotKey *current();

    // True when the combination is ours after the call; registering again while registered takes nothing twice.
    bool registerKey();
    void unregisterKey();
    // No global shortcuts here at all (no X11 display): registering can't succeed and isn't "taken" either.
    bool isUnavailable() const { return m_unavailable; }

    // The server time of the last press, for the activation it leads to; 0 before any.
    std::uint32_t lastPressTime() const { return m_lastPress; }
    // Brings a window forward for the user's action at `timestamp` (0: now).
    bool activate(std::uintptr_t window, std::uint32_t timestamp);

private:
    std::unique_ptr<GlobalShortcut> m_shortcut;
    std::function<void()> m_action;
    std::uint32_t m_lastPress = 0;
    bool m_unavailable = false;
};

} // namespace corvint
