/*
 * Passes listing, switching and clean-up to StartupLoader, adding the stored environment to the
 * caller's arguments and returning the loader's result unchanged.
 */
#include "model/LiveStartupBackend.h"

namespace corvint {

LiveStartupBackend::LiveStartupBackend(StartupLoader::Environment environment) : m_environment(std::move(environment))
{}

StartupList LiveStartupBackend::load(const std::vector<ProcSample> &processes, bool includeLoginItems)
{
    return StartupLoader::load(processes, includeLoginItems, m_environment);
}

ActionResult LiveStartupBackend::setEnabled(const StartupItem &item, bool on)
{
    return StartupLoader::setEnabled(item, on, m_environment);
}

ActionResult LiveStartupBackend::removeLeftovers(const std::vector<StartupItem> &items)
{
    return StartupLoader::removeLeftovers(items, m_environment);
}

StartupLoader::Capabilities LiveStartupBackend::capabilities() const
{
    // Read straight from the environment without asking the loader, so the answer costs no listing
    // of startup items.
    return m_environment.capabilities;
}

} // namespace corvint
