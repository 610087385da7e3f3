#pragma once

#include <QString>
#include <QStringList>

namespace corvint {

// One installed application as its freedesktop desktop entry describes it.
struct DesktopEntry {
    // The desktop file id without ".desktop" ("org.example.Editor" for .../applications/org.example.Editor.desktop,
    // "kde-konsole" for .../applications/kde/konsole.desktop). It stands for the app's bundle identifier.
    QString id;
    QString filePath;
    QString name; // Name in the index's locale
    QString icon;
    QString exec; // Exec with the string escapes undone, still quoted
    QString tryExec;
    QString startupWMClass;
    QString workingDirectory; // Path
    bool noDisplay = false;
    // Absolute paths of the program Exec starts and of TryExec, as found on the search path and with symbolic links
    // resolved where the file exists; what executable lookups match against.
    QStringList programs;

    bool operator==(const DesktopEntry &) const = default;
};

} // namespace corvint
