#pragma once

#include "ui/tray/TrayIcon.h"

class QSystemTrayIcon;

namespace corvint {

// The tray item as Qt shows it: a StatusNotifierItem over D-Bus where a host is registered, an XEmbed icon where the
// desktop has only a tray window.
class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    // Whether this desktop has a tray now; a tray host may come and go while Corvint runs.
    static bool isAvailable();

    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setVisible(bool visible) override;
    QRect geometry() const override;

private:
    QSystemTrayIcon *m_icon;
};

} // namespace corvint
