#pragma once

#include "core/ProcessGroup.h"
#include "platform/AppInfo.h"

#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

// The icon of a ranked group's row (the Performance page's top apps, the tray panel's top processes).
namespace corvint::RowIcon {

struct Lookups {
    // An app's desktop-entry icon, kept per id; the default is Icons::forApp.
    std::function<std::optional<QPixmap>(const AppInfo &)> appIcon;
    // A bundle's icon; the default is Icons::large.
    std::function<QPixmap(const QString &path)> large;
};

// An app with a desktop entry or an install folder: its entry's icon, or nothing (an install folder would only
// give the theme's folder icon, and the leader's path is not tried). Otherwise the icon of the bundle enclosing
// the leader's executable, else of the outermost app on its path. A null pixmap: draw the symbol tile.
QPixmap image(const ProcessGroup &group, const Lookups &lookups = {});

// The symbol tile's symbol: the leader's.
QString symbol(const ProcessGroup &group);

} // namespace corvint::RowIcon
