/*
 * Subscribes to logind's PrepareForSleep signal and emits woke when its argument is false, which
 * logind sends after resuming; the true sent before sleep is ignored.
 */
#include "platform/LogindWake.h"

namespace corvint {

LogindWake::LogindWake(QObject *parent) : LogindWake(QDBusConnection::systemBus(), parent)
{}

LogindWake::LogindWake(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    // Returning here leaves m_connected false.
    if (!m_bus.isConnected())
        return;
    m_connected = m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                this, SLOT(prepareForSleep(bool)));
}

void LogindWake::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit woke();
}

} // namespace corvint
