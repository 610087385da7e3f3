#pragma once

#include "support/Patience.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvint::test {

// A message bus of our own, so no test talks to the desktop's session; what it connected is let go before the daemon.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(patienceMs) || !daemon.waitForReadyRead(patienceMs))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : names)
            QDBusConnection::disconnectFromBus(name);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QDBusConnection connect(const QString &name)
    {
        names.append(name);
        return QDBusConnection::connectToBus(address, name);
    }

    QProcess daemon;
    QString address;

private:
    QStringList names;
};

} // namespace corvint::test
