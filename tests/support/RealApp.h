#pragma once

#include "core/Product.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>

// What the tests of the real corvint executable on the test's X display share.
namespace corvint::test {

// A tool's standard output once it has finished; empty when it doesn't finish.
inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(patienceMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("/usr/bin/xdotool"), arguments);
}

// The id of the visible top-level window with this exact title; empty when there is none.
inline QString visibleWindow(const QString &title)
{
    return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).section('\n', 0, 0);
}

// Polls without running an event loop: what is waited for happens in another process, asked through a tool.
inline bool pollUntil(const std::function<bool()> &condition)
{
    return pollFor(condition, std::chrono::milliseconds(100));
}

// A home of its own for one run of the application: its settings and runtime folders, never the user's.
class AppHome {
public:
    // False when the folders can't be made.
    bool prepare()
    {
        if (!dir.isValid())
            return false;
        for (const char *folder : {"config/corvint", "runtime"})
            if (!QDir().mkpath(dir.filePath(folder)))
                return false;
        return QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Explained before, so closing the main window doesn't stop for the sheet; `more` adds members.
    bool writeSettings(const QByteArray &more = {}) const
    {
        QFile settings(dir.filePath("config/corvint/" + Product::bundleID() + ".json"));
        if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return settings.write(R"({"explainedBackground": true, "toldHotkey": true)" + more + "}") > 0;
    }

    // The test's environment pointed at this home; the application picks X11 itself.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        return env;
    }

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};

} // namespace corvint::test
