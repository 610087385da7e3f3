#pragma once

#include "ui/tray/TrayIcon.h"

#include <functional>

class QSystemTrayIcon;

namespace corvint {

// The tray item as Qt shows it: a StatusNotifierItem over D-Bus where a host is registered, an XEmbed icon where the
// desktop has only a tray window.
class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    // Whether this desktop has a tray now; a tray host may come and go while Corvint runs. Never waits on the
    // desktop: a StatusNotifierItem host is known from the last answer of its watcher (the question goes out again
    // here), an XEmbed tray from the X server.
    static bool isAvailable();
    // Calls `react` while `context` lives whenever the watcher's answer changes.
    static void onAvailabilityChange(QObject *context, std::function<void()> react);

    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setVisible(bool visible) override;
    QRect geometry() const override;

private:
    QSystemTrayIcon *m_icon;
};

} // namespace corvint
