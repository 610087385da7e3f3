/*
 * Serves the fixed demo startup items and answers requests to change them with one shared error,
 * which DemoProcessActions returns too.
 */
#include "ui/devtools/DemoStartupBackend.h"

#include "ui/devtools/DemoMac.h"

namespace corvint {

StartupList DemoStartupBackend::load(const std::vector<ProcSample> &, bool)
{
    StartupList list;
    list.items = DemoMac::startupItems();
    list.loginItemsDenied = false;
    list.systemSettingsReadable = true;
    return list;
}

ActionError DemoStartupBackend::untouched()
{
    // Reported as a failure, so that a refused switch or removal doesn't count as done.
    return ActionError::failed(QStringLiteral("Demo data: nothing was changed."));
}

ActionResult DemoStartupBackend::setEnabled(const StartupItem &, bool)
{
    return untouched();
}

ActionResult DemoStartupBackend::removeLeftovers(const std::vector<StartupItem> &)
{
    return untouched();
}

} // namespace corvint
