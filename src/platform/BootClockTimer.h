#pragma once

#include "platform/Date.h"

#include <QObject>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace corvint {

// A one-shot timer on the clock that keeps counting while the system sleeps (CLOCK_BOOTTIME), so a wait that ended
// during a sleep fires on waking. Runs its action once on the thread that made it, at the next turn of the event loop
// at the earliest (never from inside the call that made it), and then deletes itself.
class BootClockTimer : public QObject {
    Q_OBJECT
public:
    // Longest wait: a day and a minute, so a clock set far ahead can't park the timer for years.
    static constexpr double maximumWait = 86'460;

    // Seconds from now until the date, within 0…maximumWait; a date that is not a number counts as now.
    static double waitUntil(Date date, Date now);

    // Fires after the wait (clamped as above). The timer belongs to parent when given.
    BootClockTimer(double waitSeconds, std::function<void()> action, QObject *parent = nullptr);
    ~BootClockTimer() override;

    // The timer's descriptor, or -1 when it waits on the event loop alone (a wait of 0, or timerfd unavailable).
    int descriptor() const { return m_fd; }

private:
    void fire();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace corvint
