/*
 * Thin wrappers over kill, sigaction and strerror_r, with errno handed back as the result of a
 * send.
 */
#include "platform/ProcessSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace corvint::ProcessSignals {

int send(qint32 pid, int signal)
{
    if (pid < 2)
        return EINVAL;
    return ::kill(pid, signal) == 0 ? 0 : errno;
}

void ignore(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

QString errorText(int errnum)
{
    char buffer[256];
    // The GNU strerror_r may return a static string and leave the buffer untouched, so its result
    // is used.
    return QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
}

} // namespace corvint::ProcessSignals
