/*
 * Decides whether the environment describes a private home: first the folder itself is checked,
 * then each listed variable must resolve to it or to a place below it, and the first failing test
 * gives the reason.
 */
#include "ui/devtools/DevIsolation.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace corvint::DevIsolation {

std::optional<QString> refusal(const QProcessEnvironment &environment)
{
    const QString home = environment.value(QStringLiteral("CORVINT_DEV_HOME"));
    if (home.isEmpty())
        return QStringLiteral("--dev runs only in an isolated home: use scripts/devtool.sh");
    struct stat info {};
    const QByteArray native = QFile::encodeName(home);
    // lstat() doesn't follow a link, so a link to a folder is refused as well.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("CORVINT_DEV_HOME is not a folder: %1").arg(home);
    if (info.st_uid != getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("CORVINT_DEV_HOME must belong to this user and be closed to others (0700): %1").arg(home);
    // The slash on both sides of the comparison keeps /tmp/dev2 from passing as inside /tmp/dev,
    // yet lets the folder itself pass as HOME.
    const QString root = QFileInfo(home).canonicalFilePath() + QLatin1Char('/');
    for (const char *name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        // A folder not made yet counts by where it would be.
        const QFileInfo folder(value);
        const QString resolved = folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(value);
        if (value.isEmpty() || !QDir::isAbsolutePath(value) || !(resolved + QLatin1Char('/')).startsWith(root))
            return QStringLiteral("%1 must lie inside CORVINT_DEV_HOME (%2)").arg(QString::fromLatin1(name), home);
    }
    return std::nullopt;
}

} // namespace corvint::DevIsolation
