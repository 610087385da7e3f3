/*
 * Fills a table of callable members with lambdas that forward to the process actions and the
 * properties window. Each lambda holds no state, so the returned record can be copied freely, and
 * callers may replace single members.
 */
#include "ui/shared/ProcessCommands.h"

#include "core/ProcessActions.h"
#include "ui/shared/PropertiesWindow.h"

namespace corvint {

ProcessCommands ProcessCommands::system()
{
    ProcessCommands commands;
    commands.switchTo = [](std::int32_t pid) { ProcessActions::switchTo(pid); };
    commands.reveal = [](const QString &path) { ProcessActions::reveal(path); };
    commands.searchOnline = [](const QString &name) { ProcessActions::searchOnline(name); };
    commands.setNice = [](const ProcessTarget &process, int nice) { return ProcessActions::setNice(process, nice); };
    commands.showProperties = [](const ProcSample &process) { PropertiesWindow::show(process); };
    return commands;
}

} // namespace corvint
