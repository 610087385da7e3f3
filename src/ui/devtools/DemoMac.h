#pragma once

#include "core/Snapshot.h"
#include "core/StartupItem.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace corvint {

// A believable, repeatable Linux desktop for pictures: a fixed cast of 51 processes of 11 apps, background services
// and system processes, an eight-core machine with 16 GiB and one Wi-Fi interface, and 11 startup items. Every
// figure that moves is a pure function of the tick, so a tick always gives the same picture; only the time stamps
// follow the clock.
namespace DemoMac {

// Whose rows count as the user's: a row of "me" gets this name and uid, and rows of this uid are detailed.
struct User {
    QString name;
    std::uint32_t uid = 0;

    // The demo's own account, whoever runs it: root's rows and the system accounts' stay apart from it, as on a
    // desktop, also when the demo runs as root.
    static User standard();
};

// One complete sample at `tick` (1 for the first), taken `interval` seconds after the one before, at wall time `now`.
// Figures Linux doesn't have are absent, as Corvint shows them there: no process has an energy total, and the GPU
// reports no tiler share and no core count.
Snapshot snapshot(std::int64_t tick, double interval, Date now, const User &user = User::standard());

// The same 11 items on every call.
std::vector<StartupItem> startupItems();

// A desktop entry per app of the cast (file name, contents), so the apps show an icon of the icon theme.
std::vector<std::pair<QString, QByteArray>> desktopEntries();

} // namespace DemoMac

} // namespace corvint
