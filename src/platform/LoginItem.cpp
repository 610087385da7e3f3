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
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Hidden"))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Hidden") &&
                line.mid(eq + 1).trimmed() == QLatin1String("true"))
                return false;
        }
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

bool LoginItem::enable(const QString &executable) const
{
    if (!QDir::isAbsolutePath(executable) || executable.contains(QLatin1Char('\n')) ||
        executable.contains(QLatin1Char('\r')))
        return false;
    if (!QDir().mkpath(QFileInfo(filePath()).absolutePath()))
        return false;
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Corvint\n"
                                        "Exec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(executable));
    file.write(text.toUtf8());
    return file.commit();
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
