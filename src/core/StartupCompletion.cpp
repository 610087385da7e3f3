/*
 * Fills in the derived fields of a loaded startup item in one pass, finish(), where later steps
 * read what earlier ones set. Whether the program is missing is settled first, because it decides
 * if a signature is looked up and what publisher is shown. Naming comes next and may supply an
 * owning app and a vendor; the signature and the background record fill the vendor where naming
 * gave none. Details from a systemd unit then override some of these, and the full name is put
 * together last from the final display name and detail.
 */
#include "core/StartupCompletion.h"

#include "core/AppCatalog.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "platform/PlatformWords.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <limits>

namespace corvint::StartupCompletion {

namespace {

QStringList environmentPath()
{
    // With PATH unset the list is empty, so a desktop entry that names a bare program counts as
    // not installed.
    const char *path = std::getenv("PATH");
    return path ? QString::fromLocal8Bit(path).split(u':', Qt::SkipEmptyParts) : QStringList();
}

bool isExecutable(const QString &path)
{
    // A folder usually carries the execute permission too, so the permission alone would not tell
    // a program from a folder.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// A desktop entry exists when its file does and the program it starts is installed: an autostart entry whose
// program was removed is a leftover.
bool desktopEntryExists(const QString &path, const QStringList &searchPath)
{
    const std::optional<QByteArray> data = RegularFile::read(path, DesktopEntryFile::kReadLimits);
    if (!data)
        return false;
    const auto argv = DesktopEntryFile::splitExec(DesktopEntryFile::mainGroup(*data).value(QStringLiteral("Exec")));
    if (!argv || argv->isEmpty())
        return false;
    const QString &program = argv->front();
    if (program.startsWith(u'/'))
        return isExecutable(program);
    // A relative path such as "bin/tool" depends on a working folder that isn't known here, so it
    // counts as not found.
    if (program.contains(u'/'))
        return false;
    for (const QString &folder : searchPath) {
        // Relative folders in the search path are skipped for the same reason. cleanPath() drops a
        // trailing slash, so "/usr/bin/" and "tool" give "/usr/bin/tool".
        if (folder.startsWith(u'/') && isExecutable(QDir::cleanPath(folder) + u'/' + program))
            return true;
    }
    return false;
}

bool isSystemUnitFolder(const QString &path)
{
    return path.startsWith(QLatin1StringView("/usr/lib/systemd/")) ||
           path.startsWith(QLatin1StringView("/lib/systemd/"));
}

bool appExists(const QString &path, const QStringList &searchPath)
{
    if (path.endsWith(QLatin1StringView(".desktop")))
        return desktopEntryExists(path, searchPath);
    return QFileInfo::exists(path);
}

} // namespace

bool isScriptFile(const QString &path)
{
    // Only the first two bytes are read, so a program of any size may be looked at.
    OutsideFile file(QFile::encodeName(path).toStdString(), {std::numeric_limits<std::size_t>::max() - 1});
    char head[2] = {};
    return file.read(head, sizeof head) == 2 && head[0] == '#' && head[1] == '!';
}

std::optional<QString> vendorName(const std::optional<QString> &token, const std::optional<QString> &fallback,
                                  const QStringList &hints)
{
    // Without a token that tells vendors apart there is nothing to match hints against, so the
    // fallback wins and the first hint stands in whole.
    if (!token || token->isEmpty() || *token == u"homebrew") {
        if (fallback)
            return fallback;
        if (!hints.isEmpty())
            return hints.front();
        return std::nullopt;
    }
    for (const QString &hint : hints) {
        const QStringList words = hint.split(u' ', Qt::SkipEmptyParts);
        // Tries ever longer beginnings of the hint: "Acme Tools Ltd" is tested as "Acme", "Acme
        // Tools" and "Acme Tools Ltd", and the shortest match is returned with its original
        // spelling.
        for (qsizetype n = 1; n <= words.size(); ++n) {
            const QString text = words.mid(0, n).join(u' ');
            if (StartupNaming::normalized(text) == *token)
                return text;
        }
    }
    return fallback;
}

void finish(StartupItem &item, const std::optional<LaunchdPlist> &plist,
            const std::optional<BackgroundItemRecord> &record, const std::vector<InstalledApp> &apps,
            const std::optional<InstalledApp> &registeringApp, const Environment &environment)
{
    using Kind = StartupItem::Kind;
    const QString home = environment.home.isEmpty() ? QDir::homePath() : environment.home;
    // An empty list can't mean "search nowhere": it selects $PATH.
    const QStringList searchPath = environment.searchPath.isEmpty() ? environmentPath() : environment.searchPath;
    CodeSigning::Cache &signing = environment.signing ? *environment.signing : CodeSigning::shared();
    const StartupNaming::BundleLookup appAt =
        environment.appAt ? environment.appAt : [](const QString &path) { return AppCatalog::app(path); };
    const std::optional<QString> &program = item.executablePath;
    const bool isLogin = item.kind == Kind::loginApp;

    const bool script = StartupNaming::isInterpreter(program) || (program && isScriptFile(*program));

    // An interpreter that exists is not enough: the item is also missing when its script is gone.
    // A program that isn't an absolute path is judged by the app path instead, and with neither
    // the loader's value of `missing` stays.
    if (program && program->startsWith(u'/')) {
        item.missing = !QFileInfo::exists(*program) || (item.scriptPath && !QFileInfo::exists(*item.scriptPath));
    } else if (item.appPath) {
        item.missing = !appExists(*item.appPath, searchPath);
    }

    StartupNaming::Input input;
    // Naming gets no label for a login item, though the label still counts below for the Homebrew
    // check and as the last choice of vendor key.
    input.label = isLogin ? std::nullopt : item.label;
    input.program = program;
    input.isScript = script;
    input.registeringApp = registeringApp;
    if (plist)
        input.associatedBundleIDs << plist->associatedBundleIDs;
    if (record)
        input.associatedBundleIDs << record->associatedBundleIdentifiers;
    const StartupNaming::Result result = StartupNaming::name(input, apps, appAt);

    item.displayName = result.displayName;
    item.detail = isLogin ? std::nullopt : result.detail;
    if (result.ownerApp) {
        item.ownerAppPath = result.ownerApp->path;
        item.ownerAppName = result.ownerApp->name;
        item.bundleIdentifier = result.ownerApp->bundleID;
        if (appExists(result.ownerApp->path, searchPath))
            item.iconPath = result.ownerApp->path;
    }
    // Must run before the last line of the function, which overwrites the name the loader gave.
    if (isLogin && item.displayName.isEmpty())
        item.displayName = item.name;

    std::optional<CodeSigning::Signature> signature;
    if (!item.missing) {
        // An install folder may be listed by several packages; the program it runs says who shipped it.
        const bool folder = item.appPath && QFileInfo(*item.appPath).isDir();
        if (item.appPath && !(folder && program))
            signature = signing.signature(*item.appPath);
        else if (program)
            signature = signing.signature(*program);
    }

    const bool homebrew = StartupNaming::isHomebrew(item.label, program);
    // The added slash keeps "/home/ann" from matching "/home/anna/x.service". Without a launch
    // file the scope decides.
    const bool inUserLibrary =
        item.plistPath ? item.plistPath->startsWith(home + u'/') : item.scope == LaunchdPlist::Scope::user;
    item.publisher = StartupNaming::publisher(item.missing, script, homebrew, inUserLibrary, signature);

    QStringList hints;
    if (record && record->developerName)
        hints << *record->developerName;
    if (signature && signature->kind == CodeSigning::Signature::Kind::developer)
        hints << signature->developerName;
    std::optional<QString> token;
    // The signature's developer was added last, so its first word makes the token when both hints
    // exist; the record's name serves only when the signature gives none.
    if (!hints.isEmpty()) {
        const QStringList pieces = hints.back().split(u' ', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            token = StartupNaming::normalized(pieces.front());
    }

    // From the strongest evidence to the weakest. A key taken from the label is not passed on to
    // vendorName(), which then settles for the fallback or the first hint.
    if (result.vendorKey)
        item.vendorKey = result.vendorKey;
    else if (token)
        item.vendorKey = token;
    else if (item.label)
        item.vendorKey = StartupNaming::normalized(*item.label);
    else
        item.vendorKey.reset();
    item.vendorName = vendorName(result.vendorKey ? result.vendorKey : token, result.vendorName, hints);

    // A systemd unit says what it is. One a package ships goes with the package's other units, and one in the
    // system's own folders came with the distribution, as the packaged desktop entries do.
    if (plist && !plist->description.isEmpty()) {
        item.displayName = plist->description;
        item.detail.reset();
    }
    // An owning app outranks the package. Otherwise units whose programs come from package "foo"
    // share the key "package:foo", which lets the grouping put them in one row.
    if (plist && !result.ownerApp && !item.missing && !script && signature && !signature->package.isEmpty()) {
        item.vendorKey = QStringLiteral("package:") + signature->package;
        item.vendorName = signature->package;
        if (isSystemUnitFolder(plist->path))
            item.publisher = PlatformWords::systemMakerName();
    }
    item.name = item.detail ? item.displayName + QStringLiteral(" (") + *item.detail + u')' : item.displayName;
}

} // namespace corvint::StartupCompletion
