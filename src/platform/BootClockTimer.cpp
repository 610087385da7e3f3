/*
 * Arms a boot-clock timer descriptor and lets a socket notifier report its expiry to the event
 * loop, falling back to a Qt timer. Both routes end in fire(), which runs the action once and
 * schedules the object's deletion.
 */
#include "platform/BootClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvint {

double BootClockTimer::waitUntil(Date date, Date now)
{
    const double wait = date - now;
    if (std::isnan(wait) || wait <= 0)
        return 0;
    return std::min(wait, maximumWait);
}

BootClockTimer::BootClockTimer(double waitSeconds, std::function<void()> action, QObject *parent)
    : QObject(parent), m_action(std::move(action))
{
    // NaN is sorted out first because clamp would pass it through.
    const double wait = std::isnan(waitSeconds) ? 0 : std::clamp(waitSeconds, 0.0, maximumWait);
    if (wait > 0)
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_fd >= 0) {
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(wait);
        spec.it_value.tv_nsec = static_cast<long>((wait - std::floor(wait)) * 1e9);
        // An all-zero time would disarm the timer, so a wait below a nanosecond is raised to one.
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1;
        if (::timerfd_settime(m_fd, 0, &spec, nullptr) == 0) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &BootClockTimer::fire);
            return;
        }
        ::close(m_fd);
        m_fd = -1;
    }
    // A wait of zero, or no boot clock to wait on: the next turn of the loop, or an ordinary timer.
    QTimer::singleShot(std::chrono::milliseconds(static_cast<std::int64_t>(wait * 1000)), this, &BootClockTimer::fire);
}

BootClockTimer::~BootClockTimer()
{
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootClockTimer::fire()
{
    if (m_fired)
        return;
    // Set before the action runs: the expired descriptor is never read and stays readable, so an
    // event loop inside the action could otherwise fire again.
    m_fired = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    deleteLater();
    if (m_action)
        m_action();
}

} // namespace corvint
