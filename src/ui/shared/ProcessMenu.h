#pragma once

#include "core/ProcessGroup.h"
#include "ui/shared/ProcessCommands.h"

class QMenu;

namespace corvint {

class AppModel;

// The context menu of one process group: switch to it, end it, force quit, restart, Efficiency Mode, suspend or
// resume, show it in the file manager, search for it and show its processes. Which entries appear and what they are
// called follows the group and the model as they are when the menu is built; every guard, confirmation and message
// is the model's.
struct ProcessMenu {
    ProcessGroup group;
    AppModel *model = nullptr;
    ProcessCommands commands = ProcessCommands::system();

    // The menu, which the caller owns. Its entries keep what they need, so it works on after this record is gone.
    QMenu *build() const;
};

} // namespace corvint
