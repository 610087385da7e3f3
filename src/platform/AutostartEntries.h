#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

// The desktop's login items: XDG autostart entries of the user's folder over the system's folders, merged by file
// name. An entry is switched off by a user's copy that says Hidden=true, and on again by taking that back: the copy
// goes when it says nothing but what Corvint wrote, so the system's file rules again. Nothing here ever runs an
// entry's command.
class AutostartEntries {
public:
    struct Options {
        QString configHome;     // $XDG_CONFIG_HOME
        QStringList configDirs; // $XDG_CONFIG_DIRS, highest precedence first
        QStringList desktops;   // $XDG_CURRENT_DESKTOP, split at ':'
        QString locale;         // for Name[..]
        QStringList searchPath; // $PATH, for TryExec and a bare Exec program

        static Options fromEnvironment();
    };

    struct Entry {
        QString name;
        // The file that defines it: the user's copy when there is one.
        QString path;
        // The program Exec starts, found on the search path, links resolved.
        std::optional<QString> program;

        bool operator==(const Entry &) const = default;
    };

    explicit AutostartEntries(Options options);

    QString userFolder() const;
    // The entries that start at login, in file-name order. Folders and files that can't be read are left out.
    std::vector<Entry> list() const;
    // Switches the entry defined at the path on or off. Nothing when done, else why not.
    std::optional<QString> setEnabled(const QString &path, bool on) const;
    // Takes the entry out of the login items: a file only the user has goes to the trash, an entry of the system's
    // folders is hidden by a user's copy. Nothing when done, else why not.
    std::optional<QString> remove(const QString &path,
                                  const std::function<std::optional<QString>(const QString &)> &moveToTrash) const;

    // The [Desktop Entry] group with the key set to the value (added at the group's end when missing), or without the
    // key; other groups and lines kept as they are.
    static QByteArray withKey(const QByteArray &data, const QByteArray &key, const QByteArray &value);
    static QByteArray withoutKey(const QByteArray &data, const QByteArray &key);

    // The key of the copy that switches a system entry off: a digest of the rest of the copy as Corvint wrote it.
    static constexpr char kOffCopyKey[] = "X-Corvint-Off-Copy";
    // The user's copy that switches the system's entry off: the entry, hidden, with the key.
    static QByteArray offCopy(const QByteArray &systemData);
    // A copy Corvint wrote to switch an entry off and nobody has changed since, whatever the system's file says now.
    static bool isOwnOffCopy(const QByteArray &data);

private:
    std::optional<QString> systemFile(const QString &name) const;
    bool counts(const QByteArray &data) const;
    std::optional<QString> findProgram(const QString &program) const;

    Options m_options;
};

} // namespace corvint
