#pragma once

#include "core/ActionError.h"
#include "core/ProcSample.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvint {

// What the model's actions on processes go through: the rules that refuse or warn before an action, and the actions.
// Processes are passed as their samples, so an action reaches the process the sample was taken of, never a later one
// that reuses its pid. Main thread.
class ProcessActionsBackend {
public:
    virtual ~ProcessActionsBackend() = default;

    // The process actions on the real system.
    static std::unique_ptr<ProcessActionsBackend> system();

    // Names of processes that can't be ended at all, or never be stopped.
    virtual bool isUnendable(const QString &name) = 0;
    virtual bool isNeverSuspend(const QString &name) = 0;
    // The warning shown before a vital process of that name is ended; none for the others.
    virtual std::optional<QString> consequence(const QString &name) = 0;
    // An account of the system rather than of a person.
    virtual bool isSystemAccount(const QString &user) = 0;
    // Why Efficiency Mode or suspending is refused for these processes; none when it isn't.
    virtual std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &processes) = 0;
    virtual std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &processes) = 0;

    // Asks the app to quit as the user would; true when the request went out.
    virtual bool quit(const ProcSample &app) = 0;
    virtual ActionResult end(const ProcSample &process, bool force) = 0;
    // Ends the process and its descendants among `processes`.
    virtual ActionResult endTree(const ProcSample &root, const std::vector<ProcSample> &processes, bool force) = 0;
    // Ends them with an administrator's rights, asking for the password; cancelled when the prompt was cancelled.
    virtual ActionResult endAsAdministrator(const std::vector<ProcSample> &processes, bool force) = 0;
    virtual ActionResult suspend(const std::vector<ProcSample> &processes) = 0;
    virtual ActionResult resume(const std::vector<ProcSample> &processes) = 0;
    // Quits the app and opens it again; the completion runs once, later, on the main thread.
    virtual void restart(const ProcSample &app, std::function<void(ActionResult)> completion) = 0;
    // Brings the app forward.
    virtual void switchTo(const ProcSample &app) = 0;

    // The process still runs: its pid has the sample's start time.
    virtual bool isRunning(const ProcSample &process) = 0;
    // It still runs and the desktop lists it as a running app.
    virtual bool isRunningApp(const ProcSample &app) = 0;
};

} // namespace corvint
