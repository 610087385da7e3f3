#include "platform/HelperPrograms.h"

#include <QByteArray>
#include <QFileInfo>

namespace corvint::HelperPrograms {

QString top()
{
    return locate("corvint-top", "CORVINT_TOP_PROGRAM");
}

QString netTop()
{
    return locate("corvint-nettop", "CORVINT_NETTOP_PROGRAM");
}

QString launchctl()
{
    return locate("corvint-launchctl", "CORVINT_LAUNCHCTL_PROGRAM");
}

QString procctl()
{
    return locate("corvint-procctl", "CORVINT_PROCCTL_PROGRAM");
}

QString locate(const char *name, const char *environmentVariable, const FsRoot &root)
{
    // Children are started by absolute path only; a relative one would depend on the working folder.
    const QString overridden = qEnvironmentVariable(environmentVariable);
    if (!overridden.isEmpty())
        return overridden.startsWith(u'/') ? overridden : QString();
    const auto exe = root.readLink("/proc/self/exe");
    if (!exe || exe->empty() || exe->front() != '/')
        return {};
    return QFileInfo(QString::fromStdString(*exe)).path() + u'/' + QLatin1String(name);
}

} // namespace corvint::HelperPrograms
