/*
 * Asks over D-Bus whether a tray host is registered and keeps the last answer as a flag. ask()
 * sends one call at a time and returns at once; the reply, error or time-out comes back through
 * the event loop to answered(), which frees the slot for the next question and signals only when
 * the flag flips. Nothing repeats the question here, so the flag is as old as the last ask().
 */
#include "platform/StatusNotifierWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace corvint {

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

StatusNotifierWatch::StatusNotifierWatch(const QDBusConnection &bus, int timeoutMs, QObject *parent)
    : QObject(parent), m_bus(bus), m_timeoutMs(timeoutMs)
{}

StatusNotifierWatch &StatusNotifierWatch::shared()
{
    static auto *watch = new StatusNotifierWatch(QDBusConnection::sessionBus());
    return *watch;
}

void StatusNotifierWatch::ask()
{
    if (m_pending || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Never started for the question: a watcher that isn't running has no host.
    call.setAutoStartService(false);
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &StatusNotifierWatch::answered);
}

void StatusNotifierWatch::answered(QDBusPendingCallWatcher *call)
{
    const QDBusPendingReply<QDBusVariant> reply = *call;
    call->deleteLater();
    // Cleared before changed() goes out, so a slot connected to it can call ask() again straight
    // away.
    m_pending = nullptr;
    // An error or time-out counts as "no host", so a failure after a good answer also emits
    // changed(false).
    const bool registered = !reply.isError() && reply.value().variant().toBool();
    if (registered == m_hostRegistered)
        return;
    m_hostRegistered = registered;
    emit changed(registered);
}

} // namespace corvint
