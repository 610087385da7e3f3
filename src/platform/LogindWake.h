#pragma once

#include <QDBusConnection>
#include <QObject>

namespace corvint {

// Tells when the system woke from sleep, through logind's PrepareForSleep(false) on the system bus. Without a bus or
// without logind it never tells, silently.
class LogindWake : public QObject {
    Q_OBJECT
public:
    // The system bus.
    explicit LogindWake(QObject *parent = nullptr);
    explicit LogindWake(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether it listens at all.
    bool isConnected() const { return m_connected; }

signals:
    void woke();

private slots:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
};

} // namespace corvint
