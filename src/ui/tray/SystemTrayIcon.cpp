/*
 * Forwards the tray interface to a QSystemTrayIcon and translates its activation reasons into the
 * interface's own. Availability is worked out apart from that object: first from the shared watch,
 * then, on X11, by looking for a tray window.
 */
#include "ui/tray/SystemTrayIcon.h"

#include "platform/StatusNotifierWatch.h"
#include "platform/XcbConnection.h"

#include <QCursor>
#include <QGuiApplication>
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
    // The icon is a child, deleted only once this destructor has finished; hiding it here takes it
    // down while this object is still whole.
    m_icon->hide();
}

bool SystemTrayIcon::isAvailable()
{
    // Qt's own check asks the watcher and waits for it, for as long as D-Bus lets a call run.
    StatusNotifierWatch &watch = StatusNotifierWatch::shared();
    watch.ask();
    if (watch.hostRegistered())
        return true;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // Opened the first time a call gets this far, then reused by later ones.
    static XcbConnection display;
    return display.hasSystemTray();
}

void SystemTrayIcon::onAvailabilityChange(QObject *context, std::function<void()> react)
{
    // The new answer is dropped because it covers StatusNotifierItem hosts alone; `react` can call
    // isAvailable() for the full picture.
    QObject::connect(&StatusNotifierWatch::shared(), &StatusNotifierWatch::changed, context,
                     [react = std::move(react)](bool) { react(); });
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
