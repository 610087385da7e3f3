#include "platform/HelperPrograms.h"

#include <QByteArray>
#include <QDir>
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
    const QString folder = QFileInfo(QString::fromStdString(*exe)).path();
    // Installed, the helpers are internal programs off every user's PATH, at fixed paths below the prefix that the
    // administrator prompts' actions name; a build runs the ones it made beside itself.
    if (QFileInfo(folder).fileName() == u"bin")
        return QDir::cleanPath(folder + QStringLiteral("/../libexec/corvint/") + QLatin1String(name));
    return folder + u'/' + QLatin1String(name);
}

} // namespace corvint::HelperPrograms
