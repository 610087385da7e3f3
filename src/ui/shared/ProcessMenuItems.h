#pragma once

#include "core/ProcSample.h"
#include "ui/shared/ProcessCommands.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvint {

class AppModel;
class MenuBuilder;

// The row-menu items that the process pages share, each with the same title, symbol and rule on every page.
namespace ProcessMenuItems {

// Why an item is off for processes that are not all the user's own.
QString adminTooltip();

// "Efficiency Mode" (checked when all are efficient), then "Resume" when all are suspended, else "Suspend…". Both
// only for the user's own processes; otherwise disabled, with the administrator tooltip.
void efficiencyAndSuspend(MenuBuilder &menu, bool mine, bool efficient, bool suspended,
                          std::function<void()> toggleEfficiency, std::function<void()> suspendOrResume);
// "Show in File Manager" for a path; nothing without one.
void reveal(MenuBuilder &menu, const ProcessCommands &commands, const std::optional<QString> &path);
// "Search Online" for the process's name.
void searchOnline(MenuBuilder &menu, const ProcessCommands &commands, const ProcSample &process);
// "Go to Details": the All Processes page, with this process selected when it appears.
void goToDetails(MenuBuilder &menu, AppModel &model, std::int32_t pid);
// "Properties" of the process.
void properties(MenuBuilder &menu, const ProcessCommands &commands, const ProcSample &process);

} // namespace ProcessMenuItems

} // namespace corvint
