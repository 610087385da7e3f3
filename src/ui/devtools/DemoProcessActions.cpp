/*
 * Answers process commands on demo data without touching a process: the rules about names come
 * from the system's backend, which the constructor fetches, while the actions defined here report
 * the shared result of DemoStartupBackend.
 */
#include "ui/devtools/DemoProcessActions.h"

#include "ui/devtools/DemoStartupBackend.h"

#include <QCoreApplication>
#include <QTimer>

namespace corvint {

DemoProcessActions::DemoProcessActions() : m_rules(ProcessActionsBackend::system())
{}

// The returned text is a reason against, so Efficiency Mode is refused for whatever processes are
// given.
std::optional<QString> DemoProcessActions::whyNotEfficient(const std::vector<ProcSample> &)
{
    return DemoStartupBackend::untouched().text;
}

std::optional<QString> DemoProcessActions::whyNotSuspend(const std::vector<ProcSample> &)
{
    return DemoStartupBackend::untouched().text;
}

bool DemoProcessActions::quit(const ProcSample &)
{
    return false;
}

ActionResult DemoProcessActions::end(const ProcSample &, bool)
{
    return DemoStartupBackend::untouched();
}

ActionResult DemoProcessActions::endTree(const ProcSample &, const std::vector<ProcSample> &, bool)
{
    return DemoStartupBackend::untouched();
}

ActionResult DemoProcessActions::endAsAdministrator(const std::vector<ProcSample> &, bool)
{
    return DemoStartupBackend::untouched();
}

ActionResult DemoProcessActions::suspend(const std::vector<ProcSample> &)
{
    return DemoStartupBackend::untouched();
}

ActionResult DemoProcessActions::resume(const std::vector<ProcSample> &)
{
    return DemoStartupBackend::untouched();
}

void DemoProcessActions::restart(const ProcSample &, std::function<void(ActionResult)> completion)
{
    // Posted with a zero delay, so the completion runs from the event loop after restart() has
    // returned, not inside the call.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [completion = std::move(completion)] { completion(DemoStartupBackend::untouched()); });
}

} // namespace corvint
