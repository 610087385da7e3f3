/*
 * Turns a press of the grabbed shortcut into a queued call of an action. The action run is that of
 * the instance that last went for the grab, looked up when the task runs.
 */
#include "ui/shell/HotKey.h"

#include "platform/MainQueue.h"

namespace corvint {

namespace {

// Turns null when its instance is destroyed, so a press still queued then does nothing.
QPointer<HotKey> currentHotKey;

} // namespace

HotKey::HotKey(std::unique_ptr<GlobalShortcut> shortcut, std::function<void()> action, QObject *parent)
    : QObject(parent), m_shortcut(std::move(shortcut)), m_action(std::move(action))
{
    connect(m_shortcut.get(), &GlobalShortcut::pressed, this, [this](std::uint32_t time) {
        // Stored before queuing, so the action can read it through lastPressTime().
        m_lastPress = time;
        // After the press's own handling returns: the action may show a window or take the grab away.
        MainQueue::post(this, [] {
            if (HotKey *target = currentHotKey.data(); target && target->m_action)
                target->m_action();
        });
    });
}

HotKey::~HotKey() = default;

HotKey *HotKey::current()
{
    return currentHotKey.data();
}

bool HotKey::registerKey()
{
    if (m_shortcut->isGrabbed())
        return true;
    currentHotKey = this;
    const GlobalShortcut::Grab grab = m_shortcut->grab();
    // False is returned for any failed grab; this flag tells the unavailable case apart.
    m_unavailable = grab == GlobalShortcut::Grab::unavailable;
    return grab == GlobalShortcut::Grab::registered;
}

void HotKey::unregisterKey()
{
    m_shortcut->ungrab();
}

bool HotKey::activate(std::uintptr_t window, std::uint32_t timestamp)
{
    return m_shortcut->activate(window, timestamp);
}

} // namespace corvint
