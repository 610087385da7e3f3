#pragma once

#include "core/ProcessGroup.h"
#include "ui/devtools/Shots.h"

#include <optional>
#include <vector>

namespace corvint {

// The web site's 27 pictures: a fixed tour of the real main window and the tray panel (pages, sort orders, a
// search, a selected app, both appearances), on demo data when asked. Main thread only.
namespace SiteShots {

// The app group shown selected: in the apps section and no terminal; on demo data the busiest, else the one with
// the most processes; ties go to the earlier group.
std::optional<ProcessGroup> pick(const std::vector<ProcessGroup> &groups, bool demo);

// Writes the pictures into outDir after letting the window settle `wait` seconds; lasts at least 62 s from then, so
// the Performance page's charts are full. Returns 0, or 1 when a picture could not be written.
int run(Shots::Setup setup, const QString &outDir, double wait, bool demo);

} // namespace SiteShots

} // namespace corvint
