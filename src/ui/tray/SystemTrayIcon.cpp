#include "ui/tray/SystemTrayIcon.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace corvint {

SystemTrayIcon::SystemTrayIcon(QObject *parent) : TrayIcon(parent), m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Activation activation = Activation::other;
        if (reason == QSystemTrayIcon::Trigger)
            activation = Activation::trigger;
        else if (reason == QSystemTrayIcon::Context)
            activation = Activation::context;
        emit activated(activation, QCursor::pos());
    });
}

SystemTrayIcon::~SystemTrayIcon()
{
    m_icon->hide();
}

bool SystemTrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void SystemTrayIcon::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void SystemTrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

QRect SystemTrayIcon::geometry() const
{
    return m_icon->geometry();
}

} // namespace corvint
