/*
 * Implements the backend interface over ProcessActions, so the model can act on processes without
 * naming those functions itself. Questions about names, accounts and samples are passed on as they
 * are, and actions on several processes first turn the samples into targets. The two running
 * checks are worked out here, from a process handle and the application workspace.
 */
#include "model/ProcessActionsBackend.h"

#include "core/ProcessActions.h"
#include "platform/ProcessHandle.h"

namespace corvint {

namespace {

// The range constructor converts the samples one for one and in order; an empty list gives an
// empty list.
std::vector<ProcessTarget> targets(const std::vector<ProcSample> &processes)
{
    return std::vector<ProcessTarget>(processes.begin(), processes.end());
}

class SystemActions final : public ProcessActionsBackend {
public:
    bool isUnendable(const QString &name) override { return ProcessActions::unendable().contains(name); }
    bool isNeverSuspend(const QString &name) override { return ProcessActions::neverSuspend().contains(name); }
    std::optional<QString> consequence(const QString &name) override { return ProcessActions::consequence(name); }
    bool isSystemAccount(const QString &user) override { return ProcessActions::isSystemAccount(user); }
    std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &processes) override
    {
        return ProcessActions::whyNotEfficient(processes);
    }
    std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &processes) override
    {
        return ProcessActions::whyNotSuspend(processes);
    }

    bool quit(const ProcSample &app) override { return ProcessActions::quit(app); }
    ActionResult end(const ProcSample &process, bool force) override { return ProcessActions::end(process, force); }
    ActionResult endTree(const ProcSample &root, const std::vector<ProcSample> &processes, bool force) override
    {
        return ProcessActions::endTree(root, processes, force);
    }
    ActionResult endAsAdministrator(const std::vector<ProcSample> &processes, bool force) override
    {
        return ProcessActions::endAsAdministrator(targets(processes), force);
    }
    ActionResult suspend(const std::vector<ProcSample> &processes) override
    {
        return ProcessActions::suspend(targets(processes));
    }
    ActionResult resume(const std::vector<ProcSample> &processes) override
    {
        return ProcessActions::resume(targets(processes));
    }
    void restart(const ProcSample &app, std::function<void(ActionResult)> completion) override
    {
        // The callback is moved on, not called here; its result comes from ProcessActions, so the
        // caller can't take the return of this method as the end of the restart.
        ProcessActions::restart(app, std::move(completion));
    }
    void switchTo(const ProcSample &app) override { ProcessActions::switchTo(app.pid); }

    bool isRunning(const ProcSample &process) override
    {
        // A pid can be reused after its process ends, so the start time goes along to name the
        // process meant. A valid handle doesn't by itself prove that the process still runs, hence
        // the exit check as well.
        const ProcessHandle handle = ProcessHandle::open(process.pid, process.startTime);
        return handle.isValid() && !handle.hasExited();
    }
    bool isRunningApp(const ProcSample &app) override
    {
        AppWorkspace *workspace = ProcessActions::Environment::systemWorkspace();
        // With no workspace the answer is false. The workspace is asked by pid alone, so
        // isRunning() adds the check against the start time.
        return workspace && workspace->runningApp(app.pid) && isRunning(app);
    }
};

} // namespace

std::unique_ptr<ProcessActionsBackend> ProcessActionsBackend::system()
{
    return std::make_unique<SystemActions>();
}

} // namespace corvint
