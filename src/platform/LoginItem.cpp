/*
 * Manages one autostart desktop entry, whose path follows from the config folder and app id given
 * to the constructor. The file itself is the only state: enable writes it, disable removes it and
 * isEnabled reads it again on every call, so changes made by the desktop are seen. The static
 * helpers need no instance, and isInstalledApp lets a caller decide beforehand whether the running
 * program should have an entry.
 */
#include "platform/LoginItem.h"

#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvint {

QString LoginItem::standardConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is passed over, as if the variable were not set.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral(".config"));
}

LoginItem::LoginItem(QString configHome, QString appID) : m_configHome(std::move(configHome)), m_appID(std::move(appID))
{}

QString LoginItem::filePath() const
{
    return QDir(m_configHome).filePath(QStringLiteral("autostart/%1.desktop").arg(m_appID));
}

bool LoginItem::isEnabled() const
{
    const std::optional<QByteArray> data = RegularFile::read(filePath(), DesktopEntryFile::kReadLimits);
    // A missing or unreadable file counts as off.
    if (!data)
        return false;
    const QHash<QString, QString> keys = DesktopEntryFile::mainGroup(*data);
    // A key that is absent gives an empty string, which differs from both words, so an entry
    // without these keys is on.
    return keys.value(QStringLiteral("Hidden")) != u"true" &&
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

QString LoginItem::comment()
{
    return QStringLiteral("See what your apps and processes use, and end or slow down the ones that misbehave");
}

QString LoginItem::execValue(const QString &program)
{
    // Inside double quotes, ", `, $ and \ take a backslash; then the whole value escapes its backslashes again, and
    // a literal % is doubled so it isn't read as a field code.
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Has to follow the quoting loop so that the backslashes added there are doubled too: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b". A backslash in the path ends up as four.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

std::optional<QString> LoginItem::enable(const QString &executable) const
{
    const auto failed = [this](const QString &reason) {
        return QStringLiteral("Couldn't write %1: %2").arg(filePath(), reason);
    };
    // Both path checks come before the write, so a refused path leaves an existing entry as it
    // was.
    if (!QDir::isAbsolutePath(executable))
        return failed(QStringLiteral("the program's path %1 is not absolute").arg(executable));
    // A line break would end the TryExec and Exec lines early, and the rest of the path would be
    // read as further lines of the entry.
    if (executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        return failed(QStringLiteral("the program's path holds a line break"));
    // TryExec: once the program is gone (its package removed), the desktop skips the entry instead of failing to
    // start it at every login.
    QString tryExec = executable;
    // Backslashes go first; the other way round, the one in a new \t would be doubled. TryExec is
    // a plain string, so it gets neither the quotes nor the doubled % of Exec.
    tryExec.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
    // One arg call with four values fills all places in a single pass. Chained calls would also
    // replace a "%4" that happens to be part of the path.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvint\n"
                                        "Comment=%1\n"
                                        "Icon=%2\n"
                                        "TryExec=%3\n"
                                        "Exec=%4\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(comment(), m_appID, tryExec, execValue(executable));
    return RegularFile::write(filePath(), text.toUtf8());
}

std::optional<QString> LoginItem::disable() const
{
    QFile file(filePath());
    // exists() follows links and is false for a dangling one, so isSymLink is asked as well; such
    // a link is still removed.
    if (!QFileInfo(filePath()).exists() && !QFileInfo(filePath()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Couldn't remove %1: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}

bool LoginItem::isInstalledApp(const DesktopEntries &entries, const QString &appID, const QString &executable)
{
    // Resolves links, so a program started through one is compared by its real path. The result is
    // empty when the file doesn't exist, and that never counts as installed.
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    const std::optional<DesktopEntry> entry = entries.byID(appID);
    return entry && entry->programs.contains(resolved);
}

} // namespace corvint
