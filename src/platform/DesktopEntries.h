#pragma once

#include "platform/DesktopEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvint {

class VisitedFolders;

// The index of the installed applications' desktop entries ($XDG_DATA_HOME/applications, then each
// $XDG_DATA_DIRS/applications, first id wins). Immutable once built, so any thread may read it; callers that keep one
// for long replace it when isStale() says the folders changed (shared() does that for them).
//
// Lookups return a copy of the entry, or nothing:
// - byID: the desktop file id, with or without ".desktop";
// - byWMClass: StartupWMClass equal to a WM_CLASS part, ignoring case;
// - byExecutable: the entry whose Exec program or TryExec is that executable (symbolic links resolved);
// - match: what a window says about its app, most specific first (see AppIdentity).
// Where several entries fit, one that is shown in menus (NoDisplay unset) wins over a hidden one, then the one of
// the folder with precedence, then the first id in order.
class DesktopEntries {
public:
    struct Options {
        QString dataHome;       // $XDG_DATA_HOME; empty: none
        QStringList dataDirs;   // $XDG_DATA_DIRS, highest precedence first
        QString locale;         // a POSIX locale name ("de_DE.UTF-8@euro") choosing Name[..]; empty: Name
        QStringList searchPath; // folders searched for a program named without a path ($PATH)

        // From XDG_DATA_HOME (default ~/.local/share), XDG_DATA_DIRS (default /usr/local/share:/usr/share),
        // LC_ALL / LC_MESSAGES / LANG and PATH.
        static Options fromEnvironment();
    };

    // What a running app's windows and process say about it, for match(): the application id
    // (_GTK_APPLICATION_ID, or _KDE_NET_WM_DESKTOP_FILE, which may be a file path) is tried first, then StartupWMClass
    // against the WM_CLASS class and instance, then a desktop file id equal to one of them (ignoring case), then the
    // executable, then an id whose last dotted part equals the WM_CLASS class ("org.example.Editor" for "editor").
    struct AppIdentity {
        QString applicationID;
        QString wmClass;
        QString wmInstance;
        QString executable;
    };

    explicit DesktopEntries(Options options);

    // The process-wide index from the environment, made on first use and rebuilt when its folders changed (checked
    // at most every few seconds). Safe from any thread.
    static std::shared_ptr<const DesktopEntries> shared();

    const Options &options() const { return m_options; }
    const std::vector<DesktopEntry> &entries() const { return m_entries; }

    std::optional<DesktopEntry> byID(const QString &id) const;
    std::optional<DesktopEntry> byWMClass(const QString &wmClass) const;
    std::optional<DesktopEntry> byExecutable(const QString &path) const;
    std::optional<DesktopEntry> match(const AppIdentity &app) const;

    // True when an applications folder appeared, vanished or changed since the index was built.
    bool isStale() const;

    // The command line of an entry as an argument vector to start without a shell: Exec split by the Desktop Entry
    // quoting rules, the file and URL field codes dropped (nothing is opened with the app), %i, %c and %k expanded,
    // and the program found on the search path. Nothing, with a reason in error, when Exec can't be read or the
    // program isn't installed.
    std::optional<QStringList> launchArguments(const DesktopEntry &entry, QString *error = nullptr) const;

private:
    using Stamp = std::pair<QString, qint64>;

    void scanFolder(const QString &base, const QString &folder, QHash<QString, bool> &seen, VisitedFolders &entered);
    void addEntry(const QString &id, const QString &filePath, QHash<QString, bool> &seen);
    QString findProgram(const QString &program) const;
    std::optional<DesktopEntry> best(const QList<int> &positions) const;

    Options m_options;
    std::vector<DesktopEntry> m_entries;
    QHash<QString, int> m_byID;              // id as written
    QHash<QString, QList<int>> m_byFoldedID; // lower-case id
    QHash<QString, QList<int>> m_byWMClass;  // lower-case StartupWMClass
    QHash<QString, QList<int>> m_byProgram;  // absolute program path
    QHash<QString, QList<int>> m_byLastPart; // lower-case last dotted part of the id
    std::vector<Stamp> m_stamps;             // folder -> modification time in ms, -1 when missing
};

} // namespace corvint
