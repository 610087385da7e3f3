#pragma once

#include "platform/WindowOcclusion.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace corvint {

class XcbConnection;

// Occlusion as the X server reports it (VisibilityNotify), on a connection of its own so the toolkit's event mask
// on the window stays untouched. The client window itself is watched, not the window manager's frame around it:
// it is ours from before it is mapped, while the frame only appears with the mapping, too late for its first
// report. So a window whose content is covered counts as covered even where its title bar still shows. Under a
// compositing manager every window is drawn off-screen and the server reports it unobscured: it stays visible.
class X11WindowOcclusion final : public WindowOcclusion {
    Q_OBJECT
public:
    // An empty display means $DISPLAY. Without a display, or when it can't be reached, nothing is ever covered.
    explicit X11WindowOcclusion(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11WindowOcclusion() override;

    bool isConnected() const { return m_x != nullptr; }

    void watch(std::uintptr_t window) override;
    // Asks the server first, so every report it made until now has been read.
    bool isCovered() override;

private:
    void readEvents();
    void setCovered(bool covered);

    std::unique_ptr<XcbConnection> m_x;
    QSocketNotifier *m_notifier = nullptr;
    std::uint32_t m_window = 0;
    bool m_covered = false;
};

} // namespace corvint
