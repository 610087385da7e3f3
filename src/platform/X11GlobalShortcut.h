#pragma once

#include "platform/GlobalShortcut.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace corvint {

class XcbConnection;

// The combination as passive key grabs on the root window, on a connection of its own: one grab for each Escape
// key code with Control and Shift, each also with CapsLock, NumLock and both, so the lock keys don't defeat it.
// BadAccess on any of them means another client holds the combination. Presses arrive on this connection and are
// read on the thread the object lives in.
class X11GlobalShortcut final : public GlobalShortcut {
    Q_OBJECT
public:
    // An empty display means $DISPLAY. Without a display, or when it can't be reached, every grab is unavailable.
    explicit X11GlobalShortcut(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11GlobalShortcut() override;

    bool isConnected() const { return m_x != nullptr; }

    Grab grab() override;
    void ungrab() override;
    bool isGrabbed() const override { return m_grabbed; }
    bool activate(std::uintptr_t window, std::uint32_t timestamp) override;

    // The modifier masks of the grabs, CapsLock and NumLock variants included.
    std::vector<std::uint16_t> grabMasks() const;

private:
    void readEvents();
    void ungrabKeys(const std::vector<std::uint16_t> &masks);

    std::unique_ptr<XcbConnection> m_x;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<std::uint8_t> m_keycodes;
    std::uint16_t m_numLock = 0;
    bool m_grabbed = false;
    // Auto-repeat sends a release and a press with the same time: such a press is not a new one.
    std::uint32_t m_lastRelease = 0;
};

} // namespace corvint
