#pragma once

// Small startup items for the declarative Startup Apps page's tests and benchmark: on, switchable here, at login,
// with no publisher unless a test says otherwise.

#include "core/StartupItem.h"

#include <QString>

namespace corvint::test {

inline StartupItem startupItem(const QString &id, const QString &name,
                               StartupItem::Kind kind = StartupItem::Kind::agent,
                               StartupItem::When when = StartupItem::When::login)
{
    StartupItem item;
    item.id = id;
    item.name = name;
    item.displayName = name;
    item.kind = kind;
    item.when = when;
    item.enabled = true;
    item.canToggleHere = true;
    return item;
}

// An item grouped with the vendor's other items.
inline StartupItem vendorItem(const QString &id, const QString &name, const QString &vendor,
                              StartupItem::Kind kind = StartupItem::Kind::agent,
                              StartupItem::When when = StartupItem::When::login)
{
    StartupItem item = startupItem(id, name, kind, when);
    item.vendorKey = vendor.toLower();
    item.vendorName = vendor;
    item.publisher = vendor;
    return item;
}

inline StartupItem missingItem(StartupItem item)
{
    item.missing = true;
    item.plistPath = QStringLiteral("/home/u/.config/systemd/user/") + item.id + QStringLiteral(".service");
    return item;
}

} // namespace corvint::test
