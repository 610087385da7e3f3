/*
 * A signal becomes one byte in a non-blocking pipe, and a notifier on the read end passes it to
 * the callback from the event loop. The pipe ends are process-wide because a signal handler has no
 * object to reach them through. A second instance finds them taken and stays uninstalled.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvint {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

void onSignal(int signal)
{
    // The interrupted code may be about to check errno, which write can change.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignalCall, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignalCall))
{
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::read);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default handling returns before the pipe closes, so a later signal finds no handler writing
    // to a closed descriptor.
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::read()
{
    unsigned char byte = 0;
    // Several signals may be waiting; the non-blocking read ends the loop once the pipe is empty.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        if (m_onSignal)
            m_onSignal(byte);
    }
}

} // namespace corvint
