/*
 * Wires the openers to process actions and the startup loader through lambdas that capture
 * nothing.
 */
#include "ui/shared/StartupOpeners.h"

#include "core/ProcessActions.h"
#include "core/StartupLoader.h"

namespace corvint {

StartupOpeners StartupOpeners::system()
{
    // Each member gets a callable, even one that does nothing, because calling an empty
    // std::function throws.
    StartupOpeners openers;
    openers.reveal = [](const QString &path) { ProcessActions::reveal(path); };
    openers.searchOnline = [](const QString &name) { ProcessActions::searchOnline(name); };
    openers.loginItemsSettings = [] { StartupLoader::openLoginItemsSettings(); };
    openers.automationSettings = [] { StartupLoader::openAutomationSettings(); };
    // The desktop keeps no such permission to grant.
    openers.fullDiskAccessSettings = [] {};
    return openers;
}

} // namespace corvint
