#pragma once

#include "core/StartupGroup.h"

#include <QCollator>
#include <QString>
#include <vector>

namespace corvint {

// Startup items gathered under the app that owns them, else under their vendor (joining the vendor's app when it
// owns other items), else alone; items ordered by kind then name, groups by name. Pure.
namespace StartupGrouping {

std::vector<StartupGroup> grouped(const std::vector<StartupItem> &items);

// The publisher of a group: the most frequent publisher of its present items ("Can't be checked" only when nothing
// else is known), else the first vendor name, else "Program missing".
QString publisher(const std::vector<StartupItem> &items);

// The order of names in the tables: the user's locale, ignoring case, runs of digits by their value.
QCollator collator();

} // namespace StartupGrouping

} // namespace corvint
