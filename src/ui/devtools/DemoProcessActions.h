#pragma once

#include "model/ProcessActionsBackend.h"

namespace corvint {

// Process actions for the demo's invented pids, which may belong to real processes here: they act on nothing and
// report "Demo data: nothing was changed." The refusal and warning rules are the real ones.
class DemoProcessActions final : public ProcessActionsBackend {
public:
    DemoProcessActions();

    bool isUnendable(const QString &name) override { return m_rules->isUnendable(name); }
    bool isNeverSuspend(const QString &name) override { return m_rules->isNeverSuspend(name); }
    std::optional<QString> consequence(const QString &name) override { return m_rules->consequence(name); }
    bool isSystemAccount(const QString &user) override { return m_rules->isSystemAccount(user); }
    std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &processes) override;
    std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &processes) override;
    bool quit(const ProcSample &app) override;
    ActionResult end(const ProcSample &process, bool force) override;
    ActionResult endTree(const ProcSample &root, const std::vector<ProcSample> &processes, bool force) override;
    ActionResult endAsAdministrator(const std::vector<ProcSample> &processes, bool force) override;
    ActionResult suspend(const std::vector<ProcSample> &processes) override;
    ActionResult resume(const std::vector<ProcSample> &processes) override;
    void restart(const ProcSample &app, std::function<void(ActionResult)> completion) override;
    void switchTo(const ProcSample &) override {}
    // The demo's processes run for as long as the demo lists them.
    bool isRunning(const ProcSample &) override { return true; }
    bool isRunningApp(const ProcSample &) override { return true; }

private:
    std::unique_ptr<ProcessActionsBackend> m_rules;
};

} // namespace corvint
