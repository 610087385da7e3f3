/*
 * Asks uname on the first call and keeps the answer; a failure is kept too, as an empty name.
 */
#include "platform/HostMachine.h"

#include <sys/utsname.h>

namespace corvint::HostMachine {

const QString &machine()
{
    static const QString name = [] {
        utsname info{};
        if (uname(&info) != 0)
            return QString();
        return QString::fromLocal8Bit(info.machine);
    }();
    return name;
}

} // namespace corvint::HostMachine
