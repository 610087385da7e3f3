/*
 * Builds an in-memory index of desktop entry files and answers lookups on it. The constructor goes
 * through the folders in order of precedence; each file passes from scanFolder to addEntry, which
 * parses it, resolves its programs and files its position in m_entries under several keys. Because
 * the tables hold positions, entries may only be appended while they are filled. Lookups that can
 * hit several positions let best choose. shared keeps one index behind a lock and replaces it as a
 * whole, so an index already handed out does not change.
 */
#include "platform/DesktopEntries.h"

#include "platform/DesktopEntryFile.h"
#include "platform/RegularFile.h"
#include "proc/VisitedFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace corvint {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

QString environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// Programs that start another program named in their arguments: their path says nothing about which app runs.
bool isLauncher(const QString &program)
{
    static const QStringList launchers = {
        QStringLiteral("env"),       QStringLiteral("sh"),         QStringLiteral("bash"),
        QStringLiteral("dash"),      QStringLiteral("flatpak"),    QStringLiteral("snap"),
        QStringLiteral("gio"),       QStringLiteral("gtk-launch"), QStringLiteral("xdg-open"),
        QStringLiteral("kioclient"), QStringLiteral("kioclient5"), QStringLiteral("exo-open"),
        QStringLiteral("pkexec"),    QStringLiteral("sudo"),
    };
    // Only the file name is compared, so "env" and "/usr/bin/env" both match.
    return launchers.contains(QFileInfo(program).fileName());
}

// The program of an Exec argument vector, past "env NAME=value ..." prefixes.
QString programOf(const QStringList &argv)
{
    // For "env LANG=C /usr/bin/editor" the index moves past env and the assignment to 2 and gives
    // /usr/bin/editor. If nothing follows the prefixes, the result is empty.
    qsizetype i = 0;
    if (!argv.isEmpty() && QFileInfo(argv[0]).fileName() == u"env") {
        ++i;
        while (i < argv.size() && (argv[i].contains(u'=') || argv[i].startsWith(u'-')))
            ++i;
    }
    return i < argv.size() ? argv[i] : QString();
}

// A missing folder is stamped -1, so one that is created later differs from its stamp and makes
// the index stale.
qint64 folderStamp(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

} // namespace

DesktopEntries::Options DesktopEntries::Options::fromEnvironment()
{
    Options o;
    o.dataHome = environment("XDG_DATA_HOME");
    // Without HOME as well, dataHome stays empty and the constructor leaves out the user's folder.
    if (o.dataHome.isEmpty() && !environment("HOME").isEmpty())
        o.dataHome = environment("HOME") + QStringLiteral("/.local/share");
    QString dirs = environment("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(u':', Qt::SkipEmptyParts))
        o.dataDirs << dir;
    // The first variable that is not empty wins; one that is set but empty counts as unset.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        o.locale = environment(name);
        if (!o.locale.isEmpty())
            break;
    }
    o.searchPath = environment("PATH").split(u':', Qt::SkipEmptyParts);
    return o;
}

DesktopEntries::DesktopEntries(Options options) : m_options(std::move(options))
{
    QStringList bases;
    if (!m_options.dataHome.isEmpty())
        bases << m_options.dataHome;
    bases << m_options.dataDirs;
    QHash<QString, bool> seen; // ids already decided, including those an entry with Hidden=true removed
    VisitedFolders entered;
    for (const QString &base : bases) {
        const QString folder = QDir::cleanPath(base + QStringLiteral("/applications"));
        // Stamped before the scan, so that a change made while the folder is being read can still
        // show up as stale. Missing folders are recorded too.
        m_stamps.emplace_back(folder, folderStamp(folder));
        scanFolder(folder, folder, seen, entered);
    }
}

void DesktopEntries::scanFolder(const QString &base, const QString &folder, QHash<QString, bool> &seen,
                                VisitedFolders &entered)
{
    // isDir also accepts links to folders, so this check is the only thing here that can stop a
    // loop of links. One tracker serves all the bases.
    if (!entered.enter(QFile::encodeName(folder).toStdString()))
        return;
    // The constructor has already stamped the base; subfolders need stamps of their own because a
    // change inside one does not alter the modification time of its parent.
    if (folder != base)
        m_stamps.emplace_back(folder, folderStamp(folder));
    const QFileInfoList items =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &item : items) {
        if (item.isDir()) {
            scanFolder(base, item.filePath(), seen, entered);
        } else if (item.fileName().endsWith(desktopSuffix)) {
            // The base went through cleanPath and has no trailing slash, so one more character
            // removes the separator.
            QString id = item.filePath().mid(base.size() + 1);
            id.chop(desktopSuffix.size());
            id.replace(u'/', u'-');
            addEntry(id, item.filePath(), seen);
        }
    }
}

// A name with a slash must be absolute and is checked directly; a bare name is looked up in
// searchPath order, first executable file first. The path returned is cleaned, but links in it are
// not resolved.
QString DesktopEntries::findProgram(const QString &program) const
{
    if (program.isEmpty())
        return {};
    if (program.contains(u'/')) {
        if (!QDir::isAbsolutePath(program))
            return {};
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? QDir::cleanPath(program) : QString();
    }
    for (const QString &folder : m_options.searchPath) {
        const QFileInfo info(folder + u'/' + program);
        if (info.isFile() && info.isExecutable())
            return QDir::cleanPath(info.filePath());
    }
    return {};
}

void DesktopEntries::addEntry(const QString &id, const QString &filePath, QHash<QString, bool> &seen)
{
    if (seen.contains(id))
        return;
    // A file that is refused is as good as absent: the id stays open to the folders after this one.
    const std::optional<QByteArray> data = RegularFile::read(filePath, DesktopEntryFile::kReadLimits);
    if (!data)
        return;
    // Marked before parsing, so a file that is hidden, not an application or missing its TryExec
    // program still blocks the same id in later folders. This lets a user's copy with Hidden=true
    // remove a system-wide entry.
    seen.insert(id, true);
    std::optional<DesktopEntry> parsed = DesktopEntryFile::parse(*data, m_options.locale);
    if (!parsed)
        return;
    DesktopEntry &e = *parsed;
    e.id = id;
    e.filePath = filePath;

    // An entry whose TryExec program is missing belongs to an app that isn't installed.
    QString tryExecProgram;
    if (!e.tryExec.isEmpty()) {
        tryExecProgram = findProgram(e.tryExec);
        if (tryExecProgram.isEmpty())
            return;
    }
    auto addProgram = [&e](const QString &path) {
        if (path.isEmpty() || isLauncher(path))
            return;
        // Empty when the file doesn't exist, hence the check in the loop. Storing both paths lets
        // a lookup succeed by the link or by its target.
        const QString real = QFileInfo(path).canonicalFilePath();
        for (const QString &p : {path, real})
            if (!p.isEmpty() && !e.programs.contains(p))
                e.programs << p;
    };
    if (const auto argv = DesktopEntryFile::splitExec(e.exec)) {
        // A literal percent sign is written doubled, in the program's path too.
        const QString program = QString(programOf(*argv)).replace(QStringLiteral("%%"), QStringLiteral("%"));
        QString found = findProgram(program);
        // An absolute program that isn't there still names the app it belongs to.
        if (found.isEmpty() && QDir::isAbsolutePath(program))
            found = QDir::cleanPath(program);
        addProgram(found);
    }
    addProgram(tryExecProgram);

    const int position = int(m_entries.size());
    // The seen table lets an id through only once, so this insert never replaces an earlier
    // position.
    m_byID.insert(e.id, position);
    m_byFoldedID[e.id.toLower()].append(position);
    if (!e.startupWMClass.isEmpty())
        m_byWMClass[e.startupWMClass.toLower()].append(position);
    for (const QString &program : e.programs)
        m_byProgram[program].append(position);
    // An id without a dot is its own last part, so "gimp" is filed under "gimp".
    m_byLastPart[e.id.section(u'.', -1).toLower()].append(position);
    // Moved last, because the tables above are still filled from e.
    m_entries.push_back(std::move(e));
}

std::optional<DesktopEntry> DesktopEntries::best(const QList<int> &positions) const
{
    if (positions.isEmpty())
        return std::nullopt;
    // Positions are in scan order, which is the order of precedence.
    for (int p : positions)
        if (!m_entries[std::size_t(p)].noDisplay)
            return m_entries[std::size_t(p)];
    // All candidates are hidden from menus, so the one with the highest precedence still answers.
    return m_entries[std::size_t(positions.first())];
}

std::optional<DesktopEntry> DesktopEntries::byID(const QString &id) const
{
    QString key = id;
    // Only the suffix is removed; case matters here, unlike in the m_byFoldedID lookup in match.
    if (key.endsWith(desktopSuffix))
        key.chop(desktopSuffix.size());
    const auto it = m_byID.constFind(key);
    if (it == m_byID.cend())
        return std::nullopt;
    return m_entries[std::size_t(*it)];
}

std::optional<DesktopEntry> DesktopEntries::byWMClass(const QString &wmClass) const
{
    if (wmClass.isEmpty())
        return std::nullopt;
    return best(m_byWMClass.value(wmClass.toLower()));
}

std::optional<DesktopEntry> DesktopEntries::byExecutable(const QString &path) const
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    // The path as given is tried before its link target, so an entry that names this very path
    // wins over one that shares only the target.
    if (auto hit = best(m_byProgram.value(clean)))
        return hit;
    const QString real = QFileInfo(clean).canonicalFilePath();
    if (real.isEmpty() || real == clean)
        return std::nullopt;
    return best(m_byProgram.value(real));
}

std::optional<DesktopEntry> DesktopEntries::match(const AppIdentity &app) const
{
    if (!app.applicationID.isEmpty()) {
        // _KDE_NET_WM_DESKTOP_FILE may hold the entry's path rather than its id.
        QString id = app.applicationID;
        if (id.startsWith(u'/')) {
            const QFileInfo info(id);
            // Only the file name is kept; byID removes the ".desktop" from it.
            id = info.fileName();
        }
        if (auto hit = byID(id))
            return hit;
    }
    // The class is tried before the instance, and byWMClass turns away empty values.
    for (const QString &wm : {app.wmClass, app.wmInstance})
        if (auto hit = byWMClass(wm))
            return hit;
    for (const QString &wm : {app.wmClass, app.wmInstance})
        if (!wm.isEmpty())
            if (auto hit = best(m_byFoldedID.value(wm.toLower())))
                return hit;
    // Comes after the names because several apps can share one executable.
    if (auto hit = byExecutable(app.executable))
        return hit;
    // The loosest test comes last, since unrelated ids can end in the same part.
    if (!app.wmClass.isEmpty())
        return best(m_byLastPart.value(app.wmClass.toLower()));
    return std::nullopt;
}

bool DesktopEntries::isStale() const
{
    // Compares for any difference rather than a later time, so a folder whose time went backwards
    // or that vanished counts too.
    return std::any_of(m_stamps.begin(), m_stamps.end(),
                       [](const Stamp &s) { return folderStamp(s.first) != s.second; });
}

std::optional<QStringList> DesktopEntries::launchArguments(const DesktopEntry &entry, QString *error) const
{
    auto fail = [error](const QString &why) -> std::optional<QStringList> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const auto split = DesktopEntryFile::splitExec(entry.exec);
    if (!split)
        return fail(QStringLiteral("The command line of %1 can't be read.").arg(entry.name));

    QStringList argv;
    // Codes are expanded after the split, so an app name with spaces put in by %c stays within one
    // argument.
    for (const QString &arg : *split) {
        // Nothing is opened with the app, so the file and URL codes stand for nothing.
        if (arg == u"%f" || arg == u"%F" || arg == u"%u" || arg == u"%U")
            continue;
        // Only a standalone %i becomes two arguments; inside a longer argument it expands to
        // nothing like other codes.
        if (arg == u"%i") {
            if (!entry.icon.isEmpty())
                argv << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A percent sign at the very end has no code after it and is kept, so "50%" stays
            // "50%", while "50%%" also becomes "50%".
            if (arg[i] != u'%' || i + 1 == arg.size()) {
                expanded += arg[i];
                continue;
            }
            const QChar code = arg[++i];
            if (code == u'%')
                expanded += u'%';
            else if (code == u'c')
                expanded += entry.name;
            else if (code == u'k')
                expanded += entry.filePath;
            // Every other code, the deprecated ones included, expands to nothing.
        }
        argv << expanded;
    }
    // An Exec of just "%U" passes splitExec but leaves no arguments here.
    if (argv.isEmpty())
        return fail(QStringLiteral("The command line of %1 is empty.").arg(entry.name));
    const QString program = findProgram(argv[0]);
    if (program.isEmpty())
        return fail(QStringLiteral("%1 isn't installed: its program %2 can't be found.").arg(entry.name, argv[0]));
    // The full path replaces the name, so what is started is the file that was just checked.
    argv[0] = program;
    return argv;
}

std::shared_ptr<const DesktopEntries> DesktopEntries::shared()
{
    using Clock = std::chrono::steady_clock;
    static std::mutex lock;
    static std::shared_ptr<const DesktopEntries> index;
    static Clock::time_point checkedAt;
    // Held while the index is built, so threads that arrive together wait for one index instead of
    // each scanning the folders.
    std::lock_guard guard(lock);
    const Clock::time_point now = Clock::now();
    if (!index) {
        index = std::make_shared<const DesktopEntries>(Options::fromEnvironment());
        checkedAt = now;
    } else if (now - checkedAt >= std::chrono::seconds(5)) {
        // Set even when nothing changed, so the folders are examined at most once in five seconds.
        checkedAt = now;
        // The rebuild reuses the first options, so later changes to the environment variables have
        // no effect. Callers holding the old index keep it alive through their pointer.
        if (index->isStale())
            index = std::make_shared<const DesktopEntries>(index->options());
    }
    return index;
}

} // namespace corvint
