#pragma once

#include "platform/AppInfo.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace corvint {

// How to start an app again: through its desktop entry when it has one, else with the program, arguments and
// folder it was started with. Never through a shell.
struct AppLaunch {
    QString desktopID;
    QStringList arguments; // the program's absolute path first
    QString workingDirectory;

    bool operator==(const AppLaunch &) const = default;
};

// What the process actions ask of the desktop: the running applications and what can be asked of them. The real one
// is the X11 workspace; tests put in fakes.
class AppWorkspace {
public:
    virtual ~AppWorkspace() = default;

    virtual std::optional<AppInfo> runningApp(std::int32_t pid) = 0;
    // Asks the app to quit as the user would, closing its windows; true when the request went out.
    virtual bool terminate(std::int32_t pid) = 0;
    virtual void unhide(std::int32_t pid) = 0;
    virtual void activate(std::int32_t pid) = 0;
    // Starts an app without bringing it forward; empty on success, else why it could not be started.
    virtual QString open(const AppLaunch &launch) = 0;
    // Shows the file or folder selected in the file manager.
    virtual void reveal(const QString &path) = 0;
    virtual void openURL(const QUrl &url) = 0;
};

} // namespace corvint
