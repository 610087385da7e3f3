/*
 * Builds lists of installed apps and looks up single ones, from app bundles on disk or from the
 * desktop-entry index. Both scans walk their source in order, drop uninstallers and keep the first
 * app of each key, so the order of folders or entries decides which duplicate survives. The
 * overloads without an index pass the shared one to those that take it. A lookup by path applies
 * neither filter, so it can return an app that a scan leaves out.
 */
#include "core/AppCatalog.h"

#include "core/StartupNaming.h"
#include "platform/DesktopEntries.h"
#include "platform/PropertyList.h"
#include "platform/WindowApps.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

namespace corvint::AppCatalog {

namespace {

// Tests the start of the name only, ignoring case: "Uninstall Foo" matches, "Foo Uninstaller" does
// not.
bool isUninstaller(const QString &name)
{
    return name.toLower().startsWith(QLatin1StringView("uninstall"));
}

// A missing Info.plist and an identifier that is not a string both give nothing; scanBundles then
// falls back to the path as the key.
std::optional<QString> bundleID(const FsRoot &root, const QString &bundle)
{
    const auto info =
        PropertyList::readDictionary(root, (bundle + QStringLiteral("/Contents/Info.plist")).toStdString());
    if (!info)
        return std::nullopt;
    const QVariant id = info->value(QStringLiteral("CFBundleIdentifier"));
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

bool isDirectory(const FsRoot &root, const QString &path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return ::stat(root.path(path.toStdString()).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString idOfDesktopFile(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // Cuts a fixed eight characters without looking at them, so the caller must have checked the
    // suffix: "org.example.Foo.desktop" becomes "org.example.Foo".
    name.chop(int(std::char_traits<char>::length(".desktop")));
    return name;
}

} // namespace

std::vector<InstalledApp> scanBundles(const FsRoot &root, const QString &home)
{
    const QString applications = QStringLiteral("/Applications");
    QStringList folders{applications, applications + QStringLiteral("/Utilities"),
                        home + QStringLiteral("/Applications")};
    for (const std::string &raw : root.listDir(applications.toStdString())) {
        const QString entry = QString::fromStdString(raw);
        // Utilities is already in the list, and a bundle is itself a folder that must not be
        // searched as one.
        if (entry.endsWith(QLatin1StringView(".app")) || entry.startsWith(u'.') || entry == u"Utilities")
            continue;
        if (isDirectory(root, applications + u'/' + entry))
            folders << applications + u'/' + entry;
    }
    QSet<QString> seen;
    std::vector<InstalledApp> apps;
    for (const QString &folder : folders) {
        std::vector<std::string> names = root.listDir(folder.toStdString());
        // Sorted so that the survivor among duplicates in one folder doesn't depend on the listing
        // order.
        std::sort(names.begin(), names.end());
        for (const std::string &raw : names) {
            const QString entry = QString::fromStdString(raw);
            if (!entry.endsWith(QLatin1StringView(".app")))
                continue;
            const QString path = folder + u'/' + entry;
            if (!root.exists(path.toStdString()))
                continue;
            const std::optional<QString> id = bundleID(root, path);
            const QString name = StartupNaming::appName(path);
            // Skipped before its key is recorded, so an uninstaller can't hide an app that shares
            // its bundle id.
            if (isUninstaller(name))
                continue;
            const QString key = id.value_or(path);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            apps.push_back({path, name, id});
        }
    }
    return apps;
}

std::optional<InstalledApp> bundleAt(const FsRoot &root, const QString &path)
{
    if (!root.exists(path.toStdString()))
        return std::nullopt;
    return InstalledApp{path, StartupNaming::appName(path), bundleID(root, path)};
}

std::vector<InstalledApp> scan(const DesktopEntries &entries)
{
    QSet<QString> seen;
    std::vector<InstalledApp> apps;
    for (const DesktopEntry &entry : entries.entries()) {
        if (isUninstaller(entry.name) || seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        apps.push_back({entry.filePath, entry.name, entry.id});
    }
    return apps;
}

std::optional<InstalledApp> app(const DesktopEntries &entries, const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    if (path.endsWith(QLatin1StringView(".desktop"))) {
        const auto it = std::find_if(entries.entries().begin(), entries.entries().end(),
                                     [&](const DesktopEntry &e) { return e.filePath == path; });
        // A file outside the index still gets an id, taken from its file name.
        const QString id = it != entries.entries().end() ? it->id : idOfDesktopFile(path);
        return InstalledApp{path, StartupNaming::appName(path), id};
    }
    // Cleaned for the comparison only, so "/opt/foo/" finds the app installed in "/opt/foo"; the
    // result carries the path as it was given.
    const QString folder = QDir::cleanPath(path);
    for (const DesktopEntry &entry : entries.entries()) {
        for (const QString &program : entry.programs) {
            if (WindowApps::installFolder(program) == folder)
                return InstalledApp{path, entry.name, entry.id};
        }
    }
    return InstalledApp{path, StartupNaming::appName(path), std::nullopt};
}

std::vector<InstalledApp> scan()
{
    return scan(*DesktopEntries::shared());
}

std::optional<InstalledApp> app(const QString &path)
{
    return app(*DesktopEntries::shared(), path);
}

} // namespace corvint::AppCatalog
