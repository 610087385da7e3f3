#include "platform/LoginItem.h"

#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvint {

QString LoginItem::standardConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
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
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if ((key == QLatin1String("Hidden") && value == QLatin1String("true")) ||
            (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")))
            return false;
    }
    return true;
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
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return quoted;
}

std::optional<QString> LoginItem::enable(const QString &executable) const
{
    const auto failed = [this](const QString &reason) {
        return QStringLiteral("Couldn't write %1: %2").arg(filePath(), reason);
    };
    if (!QDir::isAbsolutePath(executable))
        return failed(QStringLiteral("the program's path %1 is not absolute").arg(executable));
    if (executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        return failed(QStringLiteral("the program's path holds a line break"));
    const QString folder = QFileInfo(filePath()).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("the folder %1 can't be made").arg(folder));
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvint\n"
                                        "Exec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(executable));
    file.write(text.toUtf8());
    if (!file.commit())
        return failed(file.errorString());
    return std::nullopt;
}

std::optional<QString> LoginItem::disable() const
{
    QFile file(filePath());
    if (!QFileInfo(filePath()).exists() && !QFileInfo(filePath()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Couldn't remove %1: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}

bool LoginItem::isInstalledApp(const DesktopEntries &entries, const QString &appID, const QString &executable)
{
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    const std::optional<DesktopEntry> entry = entries.byID(appID);
    return entry && entry->programs.contains(resolved);
}

} // namespace corvint
