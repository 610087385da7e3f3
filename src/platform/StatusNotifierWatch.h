#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusPendingCallWatcher;

namespace corvint {

// Whether the desktop's StatusNotifierWatcher says a tray host is registered, asked without waiting: the question
// goes out and the answer comes back to the event loop, so a watcher that stops answering costs nothing but its
// time-out, spent off the main thread's clock. Until a first answer, and after a question that failed or timed out,
// no host is known.
class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierWatch(const QDBusConnection &bus, int timeoutMs = 2000, QObject *parent = nullptr);

    // The one for the session bus, made on first use (main thread).
    static StatusNotifierWatch &shared();

    // Sends the question unless one is still open.
    void ask();
    bool isAsking() const { return m_pending != nullptr; }
    bool hostRegistered() const { return m_hostRegistered; }

signals:
    // The answer differs from the one before.
    void changed(bool hostRegistered);

private:
    void answered(QDBusPendingCallWatcher *call);

    QDBusConnection m_bus;
    int m_timeoutMs;
    QDBusPendingCallWatcher *m_pending = nullptr;
    bool m_hostRegistered = false;
};

} // namespace corvint
