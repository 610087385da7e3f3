#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QIcon;

namespace corvint {

// The item in the desktop's system tray, as the menu-bar controller uses it; SystemTrayIcon is the real one, and
// tests use a fake (the offscreen platform has no tray).
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // A left press, a right press, anything else (double click, middle button, a click on a message).
    enum class Activation { trigger, context, other };

    using QObject::QObject;

    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setVisible(bool visible) = 0;
    // The icon's place on the screen; empty where the tray doesn't tell (StatusNotifierItem hosts).
    virtual QRect geometry() const = 0;

signals:
    // `pointer`: where the pointer was when the activation arrived.
    void activated(corvint::TrayIcon::Activation reason, QPoint pointer);
};

} // namespace corvint
