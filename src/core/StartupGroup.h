#pragma once

#include "core/StartupItem.h"

#include <QDir>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

namespace corvint {

// One row of the startup page: the items of one app, of one vendor, or one item alone.
struct StartupGroup {
    // "app:<normalised app name>", "vendor:<vendor key>" or "item:<item id>".
    QString id;
    QString displayName;
    QString publisher;
    std::optional<QString> iconPath;
    std::optional<QString> appPath;
    std::vector<StartupItem> items;

    bool allMissing() const
    {
        return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto &i) { return i.missing; });
    }
    bool anyEnabled() const
    {
        return std::any_of(items.begin(), items.end(), [](const auto &i) { return i.enabled; });
    }
    int enabledCount() const
    {
        return int(std::count_if(items.begin(), items.end(), [](const auto &i) { return i.enabled; }));
    }
    // Removing its leftovers touches a launch file outside the user's home folder.
    bool removeNeedsAdministrator(const QString &home = QDir::homePath()) const
    {
        return std::any_of(items.begin(), items.end(),
                           [&](const auto &i) { return i.missing && i.removeNeedsAdministrator(home); });
    }

    bool operator==(const StartupGroup &) const = default;
};

} // namespace corvint
