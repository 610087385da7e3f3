/*
 * Passes each process action on to the one shared Workspace and keeps no state of its own. Only
 * open() makes a choice, between starting a desktop entry and running a plain command line.
 */
#include "core/DesktopAppWorkspace.h"

#include "platform/Workspace.h"

namespace corvint {

std::optional<AppInfo> DesktopAppWorkspace::runningApp(std::int32_t pid)
{
    return Workspace::shared().app(pid);
}

bool DesktopAppWorkspace::terminate(std::int32_t pid)
{
    return Workspace::shared().terminate(pid);
}

void DesktopAppWorkspace::unhide(std::int32_t pid)
{
    Workspace::shared().unhide(pid);
}

void DesktopAppWorkspace::activate(std::int32_t pid)
{
    Workspace::shared().activate(pid);
}

// An empty desktopID selects the command line, the only path that is given the working directory.
// The caller gets just the error text of the result.
QString DesktopAppWorkspace::open(const AppLaunch &launch)
{
    // Asked not to take the focus; on X11 the window manager has the last word.
    const auto result = launch.desktopID.isEmpty()
                            ? Workspace::shared().launchApplication(launch.arguments, false, launch.workingDirectory)
                            : Workspace::shared().openApplication(launch.desktopID, false);
    return result.error;
}

void DesktopAppWorkspace::reveal(const QString &path)
{
    Workspace::shared().reveal(path);
}

void DesktopAppWorkspace::openURL(const QUrl &url)
{
    Workspace::shared().openURL(url);
}

} // namespace corvint
