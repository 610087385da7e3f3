#pragma once

#include <QString>

#include <optional>

namespace corvint {

class DesktopEntries;

// Opening the application at login, as an XDG autostart entry: <config home>/autostart/<app id>.desktop.
class LoginItem {
public:
    // $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
    static QString standardConfigHome();

    LoginItem(QString configHome, QString appID);

    QString filePath() const;
    // The entry exists and neither says Hidden=true nor X-GNOME-Autostart-enabled=false (the two ways a desktop
    // switches an entry off).
    bool isEnabled() const;
    // Writes the entry for the executable (an absolute path), with the app id as its icon and TryExec naming the
    // executable. None when written; else why not: "Couldn't write
    // <path>: <reason>", also when the path can't be put on an Exec line (it holds a line break).
    std::optional<QString> enable(const QString &executable) const;
    // Removes the entry; one that is already gone counts as removed. None when done, else "Couldn't remove <path>:
    // <reason>".
    std::optional<QString> disable() const;

    // Whether the running executable is the installed application: an installed desktop entry with the app's id
    // starts exactly this executable. A build run from its build folder never is, so it never asks to be opened
    // at login.
    static bool isInstalledApp(const DesktopEntries &entries, const QString &appID, const QString &executable);

    // The Exec value that starts the program with no arguments: quoted by the Desktop Entry rules, then with the
    // value's own escapes.
    static QString execValue(const QString &program);

    // The entry's Comment, the installed desktop entry's too.
    static QString comment();

private:
    QString m_configHome;
    QString m_appID;
};

} // namespace corvint
