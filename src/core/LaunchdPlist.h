#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvint {

// One launch file as the index reads it: a launchd property list, or on Linux a systemd unit file.
struct LaunchdPlist {
    enum class Scope { user, allUsers, system };

    QString label;
    QString path;
    std::optional<QString> program;
    Scope scope = Scope::user;
    bool isDaemon = false;
    QStringList arguments;
    QStringList associatedBundleIDs;
    // What a systemd unit says it is (its Description=); empty for a property list.
    QString description;
    bool disabledKey = false;
    bool brokenLink = false;
    // In a folder the operating system owns and a distribution package ships it (set by the unit index).
    bool osOwned = false;

    // The operating system's own job.
    bool isApple() const { return osOwned || path.startsWith(QLatin1StringView("/System/")); }

    bool operator==(const LaunchdPlist &) const = default;
};

} // namespace corvint
