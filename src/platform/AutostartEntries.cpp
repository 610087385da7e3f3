/*
 * Lists the desktop entries that start at login and switches them on or off. Files are merged by
 * name, the user's folder ahead of the system ones, and only then judged by counts(). Changes go
 * to the user's folder alone: a system entry is switched off by a hidden copy of the same name,
 * and on again by removing that copy. Such a copy carries a digest of its own text, which tells an
 * untouched one from one the user has edited. withKey() and withoutKey() make the edits line by
 * line, so comments, order and unknown keys survive.
 */
#include "platform/AutostartEntries.h"

#include "platform/DesktopEntryFile.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace corvint {

namespace {

// None when the file is refused; `why`, if given, then holds the reason.
std::optional<QByteArray> readEntry(const QString &path, RegularFile::Refusal *why = nullptr)
{
    return RegularFile::read(path, DesktopEntryFile::kReadLimits, why);
}

// A refused file named with its reason.
QString unreadable(const QString &path, RegularFile::Refusal why)
{
    return QStringLiteral("Couldn't read ") + path + QStringLiteral(": ") + RegularFile::reason(why);
}

QString envText(const char *name)
{
    return qEnvironmentVariable(name);
}

bool isGroupHeader(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith('[') && trimmed.endsWith(']');
}

// What the copy held when Corvint wrote it, short of the line that holds this.
QByteArray digest(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Only blanks may stand between key and '=': for "Hidden", the line "Hidden = true" matches but
// "HiddenBy=x" doesn't. A translated "Name[de]=" isn't a line of "Name".
bool isKeyLine(const QByteArray &line, const QByteArray &key)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(key))
        return false;
    const QByteArray rest = trimmed.mid(key.size()).trimmed();
    return rest.startsWith('=');
}

} // namespace

AutostartEntries::Options AutostartEntries::Options::fromEnvironment()
{
    Options options;
    options.configHome = envText("XDG_CONFIG_HOME");
    // Covers an unset variable as well as a relative path, which would depend on the working
    // directory.
    if (!options.configHome.startsWith(u'/'))
        options.configHome = QDir::homePath() + QStringLiteral("/.config");
    for (const QString &dir : envText("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (dir.startsWith(u'/'))
            options.configDirs << dir;
    }
    if (options.configDirs.isEmpty())
        options.configDirs << QStringLiteral("/etc/xdg");
    options.desktops = envText("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    // The first variable that isn't empty wins, in the usual order of precedence for messages.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        options.locale = envText(variable);
        if (!options.locale.isEmpty())
            break;
    }
    options.searchPath = envText("PATH").split(u':', Qt::SkipEmptyParts);
    return options;
}

AutostartEntries::AutostartEntries(Options options) : m_options(std::move(options))
{}

QString AutostartEntries::userFolder() const
{
    return m_options.configHome + QStringLiteral("/autostart");
}

// The first folder that has the file wins, the same order list() goes by.
std::optional<QString> AutostartEntries::systemFile(const QString &name) const
{
    for (const QString &dir : m_options.configDirs) {
        const QString path = dir + QStringLiteral("/autostart/") + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

// A full path is checked as it stands and a bare name is looked for along the search path; a
// relative path such as "bin/tool" finds nothing. The result has its links resolved, so two names
// for one program give the same path.
std::optional<QString> AutostartEntries::findProgram(const QString &program) const
{
    auto resolved = [](const QString &path) -> std::optional<QString> {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isExecutable())
            return std::nullopt;
        return info.canonicalFilePath();
    };
    if (program.startsWith(u'/'))
        return resolved(program);
    if (program.contains(u'/') || program.isEmpty())
        return std::nullopt;
    for (const QString &folder : m_options.searchPath) {
        if (auto found = resolved(folder + u'/' + program))
            return found;
    }
    return std::nullopt;
}

// Whether the entry would start in this session. A missing key doesn't hold it back; Type alone
// must be present.
bool AutostartEntries::counts(const QByteArray &data) const
{
    const QHash<QString, QString> keys = DesktopEntryFile::mainGroup(data);
    if (keys.value(QStringLiteral("Type")) != u"Application" || keys.value(QStringLiteral("Hidden")) == u"true" ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false")
        return false;
    // True when one of the session's desktops is in the key's list: a session of "ubuntu" and
    // "GNOME" matches "GNOME;KDE;".
    auto listed = [&](const QString &key) {
        const QStringList names = keys.value(key).split(u';', Qt::SkipEmptyParts);
        return std::any_of(m_options.desktops.begin(), m_options.desktops.end(),
                           [&](const QString &desktop) { return names.contains(desktop); });
    };
    // A key that is present but empty names no desktop, so the entry starts nowhere.
    if (keys.contains(QStringLiteral("OnlyShowIn")) && !listed(QStringLiteral("OnlyShowIn")))
        return false;
    if (listed(QStringLiteral("NotShowIn")))
        return false;
    const QString tryExec = keys.value(QStringLiteral("TryExec"));
    // A TryExec program that isn't installed rules the entry out.
    return tryExec.isEmpty() || findProgram(tryExec).has_value();
}

std::vector<AutostartEntries::Entry> AutostartEntries::list() const
{
    // File name -> the file that defines it and what it says; the user's folder first, then the system folders in
    // order. A file that is refused is passed over like one that can't be read, so a copy further down counts.
    std::map<QString, std::pair<QString, QByteArray>> files;
    QStringList folders{userFolder()};
    for (const QString &dir : m_options.configDirs)
        folders << dir + QStringLiteral("/autostart");
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // Filtered here rather than with a name filter, which would bring in a regular expression engine's memory
        // for one suffix.
        for (const QString &name : dir.entryList(QDir::Files | QDir::System)) {
            // A name already taken by an earlier folder isn't read again.
            if (!name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) || files.contains(name))
                continue;
            const QString path = dir.filePath(name);
            if (auto data = readEntry(path))
                files.emplace(name, std::pair(path, std::move(*data)));
        }
    }
    std::vector<Entry> entries;
    for (const auto &[name, file] : files) {
        const auto &[path, data] = file;
        // Judged only after the merge: a hidden user's copy must first displace the system's file,
        // or that file would be listed as if it were on.
        if (!counts(data))
            continue;
        Entry entry;
        entry.path = path;
        const auto parsed = DesktopEntryFile::parse(data, m_options.locale);
        entry.name = parsed ? parsed->name : QString();
        // With no name in the file, "my.tool.desktop" shows as "my.tool".
        if (entry.name.isEmpty())
            entry.name = QFileInfo(name).completeBaseName();
        const auto words = DesktopEntryFile::splitExec(DesktopEntryFile::mainGroup(data).value(QStringLiteral("Exec")));
        // An Exec line that can't be split, or a program that isn't found, leaves `program` empty;
        // the entry is listed all the same.
        if (words && !words->isEmpty())
            entry.program = findProgram(words->front());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Returns none on success and the error text otherwise. Only the file name is taken from `path`,
// so a system file's path leads to the user's copy of it.
std::optional<QString> AutostartEntries::setEnabled(const QString &path, bool on) const
{
    const QString name = QFileInfo(path).fileName();
    const QString userCopy = userFolder() + u'/' + name;
    const auto system = systemFile(name);
    // The user's copy is always written as a file of its own: a copy that is a link (to an app's launcher, say) is
    // replaced, never written through, so the file it points to stays as it was.
    RegularFile::Refusal why = RegularFile::Refusal::none;
    if (QFileInfo::exists(userCopy)) {
        const auto data = readEntry(userCopy, &why);
        if (!data)
            return unreadable(userCopy, why);
        // An existing copy gets only its Hidden key changed, which keeps what the user wrote in
        // it.
        if (!on)
            return RegularFile::write(userCopy, withKey(*data, "Hidden", "true"));
        const auto systemData = system ? readEntry(*system) : std::nullopt;
        // A copy that only hides the system's entry goes, also when the system's file has changed since Corvint
        // wrote it (a package update); one the user changed keeps the changes.
        if (systemData && (*data == withKey(*systemData, "Hidden", "true") || isOwnOffCopy(*data))) {
            QFile copy(userCopy);
            if (!copy.remove())
                return QStringLiteral("Couldn't remove ") + userCopy + QStringLiteral(": ") + copy.errorString();
            return std::nullopt;
        }
        // The user's own entry or an edited copy stays, without the Hidden key and without the
        // mark, which no longer describes it.
        return RegularFile::write(userCopy, withoutKey(withoutKey(*data, "Hidden"), kOffCopyKey));
    }
    // No user's copy stands in the way, so there is nothing to undo.
    if (on)
        return std::nullopt;
    // Switching off needs the system's text, since the copy replaces that file as a whole.
    const auto systemData = system ? readEntry(*system, &why) : std::nullopt;
    if (!systemData)
        return system ? unreadable(*system, why) : QStringLiteral("Couldn't read ") + path;
    return RegularFile::write(userCopy, offCopy(*systemData));
}

QByteArray AutostartEntries::offCopy(const QByteArray &systemData)
{
    const QByteArray copy = withKey(systemData, "Hidden", "true");
    // The digest is taken before its own line goes in, so isOwnOffCopy() can drop that line and
    // get the same bytes back.
    return withKey(copy, kOffCopyKey, digest(copy));
}

// Any edit to the copy changes the digest, and a file without the mark is never taken for one of
// these copies.
bool AutostartEntries::isOwnOffCopy(const QByteArray &data)
{
    const QString mark = DesktopEntryFile::mainGroup(data).value(QString::fromLatin1(kOffCopyKey));
    return !mark.isEmpty() && mark.toLatin1() == digest(withoutKey(data, kOffCopyKey));
}

std::optional<QString>
AutostartEntries::remove(const QString &path,
                         const std::function<std::optional<QString>(const QString &)> &moveToTrash) const
{
    const QString name = QFileInfo(path).fileName();
    const QString userCopy = userFolder() + u'/' + name;
    // Only an entry that exists solely in the user's folder can go to the trash. With a system
    // file of the same name behind it, trashing the copy would bring that entry back, so it is
    // switched off instead.
    if (path == userCopy && !systemFile(name))
        return moveToTrash(userCopy);
    return setEnabled(path, false);
}

// Sets the key in the main group: lines that already hold it are replaced, otherwise one is added
// at the group's end. The result ends with a newline even if the data didn't.
QByteArray AutostartEntries::withKey(const QByteArray &data, const QByteArray &key, const QByteArray &value)
{
    QList<QByteArray> lines = data.split('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece; dropping that piece keeps the final
    // newline from doubling.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    const QByteArray entry = key + '=' + value;
    bool inMain = false;
    // Index of the header that follows the main group; -1 until one is found.
    qsizetype groupEnd = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isGroupHeader(lines[i])) {
            if (inMain && groupEnd < 0)
                groupEnd = i;
            inMain = lines[i].trimmed() == "[Desktop Entry]";
            continue;
        }
        // The same key in another group, such as a desktop action, is left alone.
        if (inMain && isKeyLine(lines[i], key)) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        // The main group is the last one, so it ends with the file.
        if (groupEnd < 0 && inMain)
            groupEnd = lines.size();
        // Without a main group, one is put at the top and the key becomes its first line.
        if (groupEnd < 0) {
            lines.prepend("[Desktop Entry]");
            groupEnd = 1;
        }
        // Before any blank lines that end the group.
        while (groupEnd > 0 && lines[groupEnd - 1].trimmed().isEmpty())
            --groupEnd;
        // With a header, "Name=A", a blank line and a second header at index 3, the entry goes in
        // at index 2, right after the name.
        lines.insert(groupEnd, entry);
    }
    return lines.join('\n') + '\n';
}

QByteArray AutostartEntries::withoutKey(const QByteArray &data, const QByteArray &key)
{
    // The empty piece after a final newline is kept here, so the join gives back every remaining
    // byte, as the digest check needs.
    QList<QByteArray> lines = data.split('\n');
    QList<QByteArray> kept;
    bool inMain = false;
    for (const QByteArray &line : lines) {
        if (isGroupHeader(line))
            inMain = line.trimmed() == "[Desktop Entry]";
        else if (inMain && isKeyLine(line, key))
            continue;
        kept << line;
    }
    return kept.join('\n');
}

} // namespace corvint
