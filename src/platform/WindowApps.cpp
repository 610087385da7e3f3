/*
 * Groups windows by process and describes each process as one app. collect() goes over the windows
 * once to gather what they say about their pid, then builds the results in the order the pids were
 * first seen. installFolder() works on the path text alone, without looking at the disk, and
 * supplies both the app's folder and a fallback for its name.
 */
#include "platform/WindowApps.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <unordered_map>

namespace corvint::WindowApps {

bool isRegular(const DesktopWindow &window)
{
    return !window.skipTaskbar &&
           (window.type == DesktopWindow::Type::normal || window.type == DesktopWindow::Type::dialog);
}

std::vector<AppInfo> collect(const std::vector<DesktopWindow> &windows, std::int32_t activePid,
                             const DesktopEntries &entries, const std::function<QString(std::int32_t)> &executableOf)
{
    // The hidden flags start true and are ANDed with each window. An app with a minimised normal
    // window and a visible dock window ends as regularHidden true and allHidden false; being
    // regular, it is reported as hidden.
    struct Gathered {
        bool regular = false;
        bool regularHidden = true;
        bool allHidden = true;
        QString wmClass;
        QString executable;
        std::optional<DesktopEntry> entry;
    };
    std::vector<std::int32_t> order;
    std::unordered_map<std::int32_t, Gathered> byPid;
    for (const DesktopWindow &w : windows) {
        if (w.pid < 1)
            continue;
        auto [it, added] = byPid.try_emplace(w.pid);
        Gathered &g = it->second;
        // The executable is asked for once per pid, however many windows it has.
        if (added) {
            order.push_back(w.pid);
            if (executableOf)
                g.executable = executableOf(w.pid);
        }
        if (isRegular(w)) {
            g.regular = true;
            g.regularHidden = g.regularHidden && w.hidden;
        }
        g.allHidden = g.allHidden && w.hidden;
        if (g.wmClass.isEmpty())
            g.wmClass = w.wmClass;
        // Later windows are tried until one matches, since they may carry identifiers the first
        // one lacks; the first match is kept.
        if (!g.entry)
            g.entry = entries.match({w.applicationID, w.wmClass, w.wmInstance, g.executable});
    }

    std::vector<AppInfo> apps;
    apps.reserve(order.size());
    for (std::int32_t pid : order) {
        const Gathered &g = byPid[pid];
        AppInfo app;
        app.pid = pid;
        app.kind = g.regular ? AppInfo::Kind::regular : AppInfo::Kind::accessory;
        app.isHidden = g.regular ? g.regularHidden : g.allHidden;
        app.isActive = pid == activePid;
        if (!g.executable.isEmpty())
            app.bundlePath = installFolder(g.executable);
        if (g.entry) {
            app.bundleID = g.entry->id;
            app.name = g.entry->name;
        }
        if (app.name.isEmpty())
            app.name = g.wmClass;
        // Everything before the last dot counts, so "/opt/foo-1.2" gives "foo-1". A mount folder
        // such as ".mount_x" gives nothing, and the executable's name is used instead.
        if (app.name.isEmpty() && app.bundlePath)
            app.name = QFileInfo(*app.bundlePath).completeBaseName();
        if (app.name.isEmpty())
            app.name = QFileInfo(g.executable).fileName();
        if (app.name.isEmpty())
            app.name = QStringLiteral("App");
        apps.push_back(std::move(app));
    }
    return apps;
}

std::optional<QString> installFolder(const QString &executable)
{
    if (!QDir::isAbsolutePath(executable))
        return std::nullopt;
    const QString exe = QDir::cleanPath(executable);
    // A mounted AppImage is one app as a whole.
    static const QString appImage = QStringLiteral("/tmp/.mount_");
    if (exe.startsWith(appImage)) {
        // Searching starts behind the prefix, which has slashes of its own:
        // "/tmp/.mount_x/usr/bin/foo" gives "/tmp/.mount_x".
        const qsizetype slash = exe.indexOf(u'/', appImage.size());
        return slash < 0 ? std::nullopt : std::optional<QString>(exe.left(slash));
    }
    QStringList prefixes = {
        QStringLiteral("/opt/"),         QStringLiteral("/usr/lib/"),       QStringLiteral("/usr/lib64/"),
        QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/local/lib/"), QStringLiteral("/usr/share/"),
        QStringLiteral("/snap/"),
    };
    // Without HOME the prefix would become "/.local/share/", so it is left out.
    if (const char *home = std::getenv("HOME"); home && *home)
        prefixes << QDir::cleanPath(QString::fromLocal8Bit(home) + QStringLiteral("/.local/share")) + u'/';
    // The first prefix that matches decides. The trailing slashes keep "/usr/lib/" from matching
    // paths in "/usr/lib64/".
    for (const QString &prefix : prefixes) {
        if (!exe.startsWith(prefix))
            continue;
        const QStringList below = exe.mid(prefix.size()).split(u'/');
        // The executable must sit in a folder of its own, not right in the shared one.
        if (below.size() < 2)
            return std::nullopt;
        const QString &top = below.first();
        // Matches folders such as "x86_64-linux-gnu", which many packages share.
        if (top.contains(QStringLiteral("-linux-")) || top == u"jvm")
            return std::nullopt;
        // "/opt/foo/bin/foo" gives "/opt/foo". "/opt/bin/foo" has only two parts below the prefix
        // and stays "/opt/bin", so the result never climbs to the shared folder itself.
        QString folder = QFileInfo(exe).path();
        // An app's bin folder: the app is the folder above, where its other parts live too.
        if (below.size() >= 3 && below[below.size() - 2] == u"bin")
            folder = QFileInfo(folder).path();
        return folder;
    }
    return std::nullopt;
}

} // namespace corvint::WindowApps
