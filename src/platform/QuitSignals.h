#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace corvint {

// SIGTERM (a logout), SIGINT and SIGHUP, turned into a call on the event loop, so the application quits through its
// normal path and undoes what it must. The handler only writes to a pipe; the call happens on the thread that made
// this object. One at a time per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

private:
    void read();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvint
