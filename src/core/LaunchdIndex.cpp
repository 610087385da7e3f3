/*
 * Builds an index of launch files by going through a fixed list of folders, in which an earlier
 * folder takes precedence over a later one. loadPlists reads property lists and loadUnits reads
 * systemd units, where links and empty files have meanings of their own. loadUnits leaves
 * schedules out; readUnit goes back to the files of one indexed entry for them. Paths are kept as
 * seen inside the FsRoot, and the root is applied only when the disk is touched.
 */
#include "core/LaunchdIndex.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVariantList>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace corvint::LaunchdIndex {

namespace {

using Scope = LaunchdPlist::Scope;

// One folder to scan, with what its files inherit from it. osOwned only marks candidates:
// loadUnits checks them against the package signature before the flag stands.
struct Folder {
    QString path;
    Scope scope;
    bool isDaemon;
    bool osOwned;
};

// The first file of a label wins, so the names are sorted to make that choice independent of the
// directory's own order.
std::vector<std::string> sortedNames(const FsRoot &root, const QString &folder)
{
    std::vector<std::string> names = root.listDir(folder.toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the link itself, so a dangling link counts as a link too. A path that can't be
// examined counts as none.
bool isLink(const FsRoot &root, const QString &path)
{
    struct stat st {};
    return ::lstat(root.path(path.toStdString()).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString envText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// The text of a unit file, when it is a readable regular file of a sane size; nothing otherwise. Empty files are
// masked units and come back empty.
std::optional<QByteArray> unitText(const FsRoot &root, const QString &path)
{
    std::string bytes;
    if (!root.readFile(path.toStdString(), bytes, std::size_t(UnitFiles::kMaxSize)))
        return std::nullopt;
    return QByteArray::fromStdString(bytes);
}

} // namespace

Index loadPlists(const FsRoot &root, const QString &home)
{
    // The order is the precedence: a label found in the home folder hides the same label in the
    // folders after it.
    const Folder folders[] = {
        {home + QStringLiteral("/Library/LaunchAgents"), Scope::user, false, false},
        {QStringLiteral("/Library/LaunchAgents"), Scope::allUsers, false, false},
        {QStringLiteral("/Library/LaunchDaemons"), Scope::system, true, false},
        {QStringLiteral("/System/Library/LaunchAgents"), Scope::allUsers, false, false},
        {QStringLiteral("/System/Library/LaunchDaemons"), Scope::system, true, false},
    };
    Index index;
    for (const Folder &folder : folders) {
        for (const std::string &raw : sortedNames(root, folder.path)) {
            const QString name = QString::fromStdString(raw);
            if (!name.endsWith(QLatin1StringView(".plist")))
                continue;
            const QString path = folder.path + u'/' + name;
            const auto dict = PropertyList::readDictionary(root, path.toStdString());
            if (!dict) {
                // A file that gives no dictionary is left out, unless it is a link whose target is
                // gone. That one is indexed as broken.
                if (!isLink(root, path) || root.exists(path.toStdString()))
                    continue;
                // The Label key can't be read here, so the file name without its 6 characters
                // ".plist" takes its place: "com.a.plist" gives "com.a".
                const QString label = name.chopped(6);
                if (index.contains(label))
                    continue;
                const auto target = root.readLink(path.toStdString());
                LaunchdPlist plist;
                plist.label = label;
                plist.path = path;
                if (target)
                    plist.program = QString::fromStdString(*target);
                plist.scope = folder.scope;
                plist.isDaemon = folder.isDaemon;
                plist.brokenLink = true;
                index.insert(label, plist);
                continue;
            }
            const QVariant label = dict->value(QStringLiteral("Label"));
            if (label.typeId() != QMetaType::QString)
                continue;
            QStringList arguments;
            if (const QVariant v = dict->value(QStringLiteral("ProgramArguments"));
                v.typeId() == QMetaType::QVariantList) {
                const QVariantList list = v.toList();
                // One element that isn't text discards the whole list, as leaving out just that
                // one would shift the arguments after it.
                const bool allText = std::all_of(list.begin(), list.end(),
                                                 [](const QVariant &e) { return e.typeId() == QMetaType::QString; });
                if (allText) {
                    for (const QVariant &e : list)
                        arguments << e.toString();
                }
            }
            std::optional<QString> program;
            // An explicit Program wins over the first argument, which serves as the program only
            // when that key is missing or not text.
            if (const QVariant v = dict->value(QStringLiteral("Program")); v.typeId() == QMetaType::QString)
                program = v.toString();
            else if (!arguments.isEmpty())
                program = arguments.front();
            // The key is the Label inside the file, not the file's name, so this can be tested
            // only after parsing.
            if (index.contains(label.toString()))
                continue;
            LaunchdPlist plist;
            plist.label = label.toString();
            plist.path = path;
            plist.program = program;
            plist.scope = folder.scope;
            plist.isDaemon = folder.isDaemon;
            // A job with only a Program still gets a command line, of that one element.
            plist.arguments = !arguments.isEmpty() ? arguments : program ? QStringList{*program} : QStringList{};
            const QVariant ids = dict->value(QStringLiteral("AssociatedBundleIdentifiers"));
            if (ids.typeId() == QMetaType::QString) {
                plist.associatedBundleIDs = {ids.toString()};
            } else if (ids.typeId() == QMetaType::QVariantList) {
                const QVariantList list = ids.toList();
                if (std::all_of(list.begin(), list.end(),
                                [](const QVariant &e) { return e.typeId() == QMetaType::QString; })) {
                    for (const QVariant &e : list)
                        plist.associatedBundleIDs << e.toString();
                }
            }
            const QVariant disabled = dict->value(QStringLiteral("Disabled"));
            // Only a real boolean counts; a number or a text under this key leaves the job
            // enabled.
            plist.disabledKey = disabled.typeId() == QMetaType::Bool && disabled.toBool();
            index.insert(plist.label, plist);
        }
    }
    return index;
}

UnitOptions UnitOptions::fromEnvironment()
{
    UnitOptions options{FsRoot(), envText("XDG_CONFIG_HOME"), {}, nullptr};
    // A relative path is treated like an unset variable, and both give .config in the home folder.
    if (options.configHome.isEmpty() || !options.configHome.startsWith(u'/'))
        options.configHome = QDir::homePath() + QStringLiteral("/.config");
    options.user.home = QDir::homePath();
    options.user.uid = QString::number(::getuid());
    options.user.user = envText("USER");
    if (options.user.user.isEmpty())
        options.user.user = envText("LOGNAME");
    return options;
}

namespace {

// The specifier values for units of the system manager, which belong to root and not to the user
// running this program.
const UnitFiles::Specifiers kRoot{QStringLiteral("/root"), QStringLiteral("root"), QStringLiteral("0")};

// Again in order of precedence: a unit in /etc hides the one of the same name in /usr/lib. Only
// the /usr/lib folders are marked as candidates for the system's own units.
std::vector<Folder> unitFolders(const UnitOptions &options)
{
    return {
        {QDir::cleanPath(options.configHome) + QStringLiteral("/systemd/user"), Scope::user, false, false},
        {QStringLiteral("/etc/systemd/user"), Scope::allUsers, false, false},
        {QStringLiteral("/etc/systemd/system"), Scope::system, true, false},
        {QStringLiteral("/usr/lib/systemd/user"), Scope::allUsers, false, true},
        {QStringLiteral("/usr/lib/systemd/system"), Scope::system, true, true},
    };
}

// Where a unit's text lives: the file, or for a linked unit the link's target.
std::optional<QString> unitSource(const FsRoot &root, const QString &path)
{
    // Follows one link by its text. A relative target counts from the link's folder:
    // /etc/systemd/system/a.service with the target ../b/a.service gives /etc/systemd/b/a.service.
    // The result is still a path inside the root.
    if (!isLink(root, path))
        return path;
    const auto target = root.readLink(path.toStdString());
    if (!target)
        return std::nullopt;
    const QString t = QString::fromStdString(*target);
    return QDir::cleanPath(t.startsWith(u'/') ? t : QFileInfo(path).path() + u'/' + t);
}

} // namespace

Index loadUnits(const UnitOptions &options)
{
    const FsRoot &root = options.root;
    Index index;
    QStringList osOwnedPaths;
    // A mask (a link to /dev/null, or an empty file) hides the units of its name below it, in its own manager's
    // folders: the user's manager and the system's each have theirs.
    QSet<QString> maskedUser;
    QSet<QString> maskedSystem;
    for (const Folder &folder : unitFolders(options)) {
        QSet<QString> &masked = folder.isDaemon ? maskedSystem : maskedUser;
        // Must agree with the choice in readUnit, or the same unit would expand differently in the
        // index and in its details.
        const UnitFiles::Specifiers &specifiers =
            folder.scope == Scope::user || !folder.isDaemon ? options.user : kRoot;
        for (const std::string &raw : sortedNames(root, folder.path)) {
            const QString name = QString::fromStdString(raw);
            if (!name.endsWith(QLatin1StringView(".service")) || index.contains(name) || masked.contains(name))
                continue;
            const QString path = folder.path + u'/' + name;
            struct stat lst {};
            // lstat and not stat, because masks and broken links have to be recognised by the link
            // itself.
            if (::lstat(root.path(path.toStdString()).c_str(), &lst) != 0 || S_ISDIR(lst.st_mode))
                continue;
            LaunchdPlist plist;
            plist.label = name;
            plist.path = path;
            plist.scope = folder.scope;
            plist.isDaemon = folder.isDaemon;
            if (S_ISLNK(lst.st_mode)) {
                const auto target = root.readLink(path.toStdString());
                if (!target)
                    continue;
                const QString stored = QString::fromStdString(*target);
                // The stored text is compared before the target is looked up, so a mask is
                // recognised even when the root has no /dev/null.
                if (stored == u"/dev/null") {
                    masked.insert(name);
                    continue;
                }
                const QString resolved =
                    QDir::cleanPath(stored.startsWith(u'/') ? stored : folder.path + u'/' + stored);
                struct stat st {};
                // The target goes through the root by hand. Letting the system follow an absolute
                // link would leave a root other than "/".
                if (::stat(root.path(resolved.toStdString()).c_str(), &st) != 0) {
                    // Only a missing target makes the unit a broken link; other errors say nothing
                    // certain about it, so the name stays free for a later folder.
                    if (errno != ENOENT)
                        continue; // a link loop or an unreadable folder on the way
                    plist.program = stored;
                    plist.brokenLink = true;
                    index.insert(name, plist);
                    continue;
                }
                // A link named b.service to a.service is left out, since the entry would repeat a
                // unit under a second name. A link that keeps the name is a linked unit and goes
                // on.
                if (QFileInfo(stored).fileName() != name)
                    continue; // an alias of another unit
            }
            const auto source = unitSource(root, path);
            const auto text = source ? unitText(root, *source) : std::nullopt;
            // Only a file that was read and is empty masks its name. One that can't be read is
            // skipped, and a later folder may still supply the unit.
            if (text && text->isEmpty())
                masked.insert(name);
            if (!text || text->isEmpty())
                continue;
            // No timer is passed, as the index takes only program, arguments and description from
            // the result.
            const UnitFiles::Unit unit = UnitFiles::parse(*text, std::nullopt, specifiers, root);
            plist.program = unit.program;
            plist.arguments = unit.arguments;
            plist.description = unit.description;
            plist.osOwned = folder.osOwned; // confirmed by the package database below
            if (folder.osOwned)
                osOwnedPaths << path;
            index.insert(name, plist);
        }
    }
    // The paths are handed over in one batch before the signatures are asked for one by one. Each
    // provisional osOwned is then replaced by the answer, so a unit placed in /usr/lib by hand
    // loses the flag.
    if (!osOwnedPaths.isEmpty()) {
        CodeSigning::Cache &signing = options.signing ? *options.signing : CodeSigning::shared();
        signing.prefetch(osOwnedPaths);
        for (LaunchdPlist &plist : index) {
            if (plist.osOwned)
                plist.osOwned = signing.signature(plist.path).kind == CodeSigning::Signature::Kind::apple;
        }
    }
    return index;
}

std::optional<UnitFiles::Unit> readUnit(const UnitOptions &options, const LaunchdPlist &plist)
{
    const auto source = unitSource(options.root, plist.path);
    const auto text = source ? unitText(options.root, *source) : std::nullopt;
    if (!text)
        return std::nullopt;
    // The path must end in ".service", as those from loadUnits do: "backup.service" leads to
    // "backup.timer".
    QString base = QFileInfo(plist.path).fileName();
    base.chop(int(std::char_traits<char>::length(".service")));
    // The timer is sought beside the indexed path, not beside the target of a linked unit. A
    // missing timer is no failure; the unit is then parsed without one.
    const QString timerPath = QFileInfo(plist.path).path() + u'/' + base + QStringLiteral(".timer");
    const auto timerSource = unitSource(options.root, timerPath);
    const auto timer = timerSource ? unitText(options.root, *timerSource) : std::nullopt;
    const bool userFolder = plist.scope == Scope::user || !plist.isDaemon;
    return UnitFiles::parse(*text, timer, userFolder ? options.user : kRoot, options.root);
}

Index load()
{
    return loadUnits(UnitOptions::fromEnvironment());
}

} // namespace corvint::LaunchdIndex
