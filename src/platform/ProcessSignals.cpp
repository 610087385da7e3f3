#include "platform/ProcessSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace corvint::ProcessSignals {

int send(qint32 pid, int signal)
{
    if (pid < 1)
        return EINVAL;
    return ::kill(pid, signal) == 0 ? 0 : errno;
}

QString errorText(int errnum)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
}

} // namespace corvint::ProcessSignals
