#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace corvint {

// The user's settings: one JSON object in a file, read as an outside file (a regular file of at most a few
// megabytes; a link is followed) and written at once, whole, into the file itself (through a link, where the user
// keeps the file elsewhere). Every store of the same file in the process shares one copy of its values, so a change
// made through one is seen by all; a change made to the file by hand is taken in when a store is made or writes.
// Values keep their JSON types, so a stored true and a stored "true" stay different things: readers choose how
// strictly they take a value. Safe from any thread.
//
// A file that is not a JSON object, or is refused (a pipe, a device, far too large), reads as empty. It is kept as
// "<file>.unreadable" before the first write replaces it, so a hand-edited file with a typo is never silently lost.
class SettingsStore {
public:
    // $XDG_CONFIG_HOME/corvint/<name>.json, with $HOME/.config when XDG_CONFIG_HOME is unset, empty or relative.
    static QString standardPath(const QString &name);

    explicit SettingsStore(const QString &filePath);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    const QString &filePath() const { return m_path; }
    // False when the file exists but is not a JSON object.
    bool isReadable() const;

    // The stored value, as JSON gave it (bool, double, QString, list, map) or as set() stored it; none when absent.
    std::optional<QVariant> object(const QString &key) const;
    // The lenient Boolean read: a Boolean as stored, a number when not zero, a text when it starts (after blanks, a
    // sign and zeros) with y, Y, t, T or a digit 1 to 9; anything else, an absent key included, is false.
    bool boolValue(const QString &key) const;
    // The strict Boolean read: the value only when it is stored as a Boolean.
    std::optional<bool> strictBool(const QString &key) const;
    // A text value; none for any other type.
    std::optional<QString> string(const QString &key) const;
    // A list whose every element is a text; none when absent, not a list or holding anything else.
    std::optional<QStringList> stringList(const QString &key) const;

    // Stores the value and writes the file at once.
    void set(const QString &key, const QVariant &value);
    // Takes the key out; absent keys read as their defaults again.
    void remove(const QString &key);

private:
    struct File;

    QString m_path;
    std::shared_ptr<File> m_file;
};

} // namespace corvint
