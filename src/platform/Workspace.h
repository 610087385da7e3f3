#pragma once

#include "platform/AppInfo.h"
#include "platform/DesktopEntries.h"
#include "platform/DetachedProcess.h"
#include "platform/HangDetector.h"
#include "proc/FsRoot.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvint {

// The desktop as the engine sees it on X11 (XWayland included): the running applications, the frontmost one, which
// ones stopped answering, the launch / quit / activation notifications, and what the user can ask of an app.
//
// Threads: runningApps(), app(), frontmostPid() and hungPids() may be called from any thread (the sampler calls
// them on its queue); they share one X connection behind a lock. Root-window changes are watched by a thread of
// its own on a second connection; the notifications are delivered on the thread the Workspace lives in (the main
// thread for shared()), and are dropped once it is destroyed. Actions are meant for the main thread but are safe
// anywhere. Without an X display everything is empty or false, and the notifications never come.
class Workspace : public QObject {
    Q_OBJECT

public:
    struct Options {
        QByteArray display; // empty: $DISPLAY
        // Entries naming the apps; null: DesktopEntries::shared() (the environment's, refreshed as it changes).
        std::shared_ptr<const DesktopEntries> entries;
        FsRoot fsRoot; // where /proc/<pid>/exe is read
        std::chrono::milliseconds hangThreshold = HangDetector::defaultThreshold;
        QString opener = QStringLiteral("/usr/bin/xdg-open"); // opens addresses and folders
        bool useFileManagerService = true;                    // org.freedesktop.FileManager1 for reveal()
    };

    // The process-wide workspace, made on first use (from any thread) and living on the application's main thread.
    static Workspace &shared();

    Workspace();
    explicit Workspace(Options options);
    ~Workspace() override;

    bool isConnected() const;

    // One AppInfo per pid with top-level windows, in the order their first windows appeared (see WindowApps).
    std::vector<AppInfo> runningApps();
    std::optional<AppInfo> app(std::int32_t pid);
    // The pid of the app whose window is active; nothing when none is. Cheap enough for every tick: the watcher's
    // own record, without a request to the server, while it runs.
    std::optional<std::int32_t> frontmostPid();

    // The pids among the given ones whose windows left a ping unanswered for the threshold. Each call pings the
    // windows of those pids that list _NET_WM_PING and have answered the last ping; call it once per check. This
    // process's own windows are never pinged, so its pid never counts as hung.
    std::set<std::int32_t> hungPids(const std::vector<std::int32_t> &pids);

    // Asks the app to quit: each window that lists WM_DELETE_WINDOW is asked to close (through the window manager's
    // _NET_CLOSE_WINDOW when it offers one); an app with no such window gets SIGTERM. True when the request went out.
    bool terminate(std::int32_t pid);
    // SIGKILL to a running app's process. False when no app has that pid or the signal was refused.
    bool forceTerminate(std::int32_t pid);
    // Brings the app's topmost window forward and gives it the focus (un-minimising it). timestamp is the X time of
    // the user's event that asked for it; 0 takes the server's current time.
    bool activate(std::int32_t pid, std::uint32_t timestamp = 0);
    // Minimises every window of the app that shows in the taskbar (all of them for an accessory app).
    bool hide(std::int32_t pid);
    // Restores the app's minimised windows.
    bool unhide(std::int32_t pid);
    // Sends a press and a release of the key (an X keysym) to the app's top-level windows, and only to them; never
    // into the input stream, where it would reach whatever has the focus. False when the app has no window or the
    // keyboard map has no such key.
    bool sendKey(std::int32_t pid, std::uint32_t keysym);

    using OpenResult = DetachedProcess::Result;
    // Starts the app of a desktop entry (its id, the bundleID of AppInfo) as its Exec line says, without a shell.
    // With activate false the app is asked not to take the focus (startup id with time 0).
    OpenResult openApplication(const QString &bundleID, bool activate);
    // Starts a program (absolute path and arguments) the same way, for apps without a desktop entry; in the given
    // folder, or in ours when none is given.
    OpenResult launchApplication(const QStringList &argv, bool activate, const QString &workingDirectory = {});

    // Opens an address with the desktop's default program. False when it can't be started or the URL has no scheme.
    bool openURL(const QUrl &url);
    // Shows the file or folder selected in the file manager (org.freedesktop.FileManager1.ShowItems); without that
    // service, or when it fails, opens the folder holding it.
    void reveal(const QString &path);

signals:
    void applicationLaunched(qint32 pid);
    void applicationTerminated(qint32 pid);
    void applicationActivated(qint32 pid);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvint
