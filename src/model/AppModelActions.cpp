// The user's actions on processes: ending, force-quitting, suspending, resuming and restarting.

#include "model/AppModel.h"

#include "core/OutsideText.h"
#include "model/EfficiencyThrottle.h"
#include "model/ProcessActionsBackend.h"
#include "platform/PlatformWords.h"

#include <algorithm>

namespace corvint {

namespace {

// Turns the user's commands into signals sent through m_actions, refusing or confirming them first
// where needed, and reports the outcome in toasts. endTask and forceQuit handle the user's own
// apps and pass other groups to endProcesses, which works on a plain list of pids and closes in
// endFinished. quitRequested links separate calls: an entry left by one End makes the next End on
// that pid a forced one. userSuspended and m_throttled are shared with Efficiency Mode, so they
// are brought up to date before processes are stopped or continued. Work that completes later
// holds a QPointer and does nothing once the model is gone.
constexpr double kInfoSeconds = 5;
constexpr double kWarningSeconds = 10;
constexpr double kStillOpenCheck = 1.5;
constexpr double kRefreshDelay = 0.4;

} // namespace

// The timer may fire after the model is destroyed. The QPointer is null by then, so the callback
// tests it before it touches the sampler.
void AppModel::refreshSoon()
{
    QPointer<AppModel> weak(this);
    m_timers->postAfter(fromSeconds(kRefreshDelay), [weak] {
        if (weak)
            weak->m_sampler->refreshNow();
    });
}

// Continues those of the given processes whose sample says they are suspended. A stopped process
// doesn't act on a polite request to quit until it runs again, so endTask and endProcesses call
// this before they ask.
void AppModel::wake(const std::vector<ProcSample> &processes)
{
    std::vector<ProcSample> stopped;
    std::copy_if(processes.begin(), processes.end(), std::back_inserter(stopped),
                 [](const ProcSample &p) { return p.status == ProcStatus::suspended; });
    if (stopped.empty())
        return;
    // The pids leave userSuspended, and the throttle is told, before the processes continue.
    // Otherwise applyEfficiency would still treat their group as one the user had suspended.
    for (const ProcSample &p : stopped)
        userSuspended.erase(p.pid);
    m_throttle->setSuspendedByUser(userSuspended);
    m_actions->resume(stopped);
}

// Takes one of three routes: the general path for anything that isn't a plain app of this user, a
// force quit for an app that hangs or was already asked, or a polite quit followed by a check
// whether it is still open.
void AppModel::endTask(const ProcessGroup &group)
{
    const ProcSample &leader = group.leader;
    if (!group.app || !leader.isCurrentUser || m_actions->consequence(leader.name)) {
        // Passing no force value leaves the choice to endProcesses, which looks the first pid up
        // in quitRequested.
        endProcesses(group.members, group.title, false, std::nullopt);
        return;
    }
    if (group.status() == ProcStatus::notResponding || quitRequested.count(leader.pid)) {
        forceQuit(group);
        return;
    }

    const QString name = OutsideText::isolated(group.app->name);
    wake(group.members);
    m_actions->quit(leader);
    // From here on, a second End Task on the same leader pid goes straight to forceQuit.
    quitRequested[leader.pid] = clock().wall();
    notify(Toast::info(QStringLiteral("Asked ") + name + QStringLiteral(" to quit.")), kInfoSeconds);
    refreshSoon();

    QPointer<AppModel> weak(this);
    // The group is captured by value: the caller's reference need not last until the timer fires
    // 1.5 seconds later.
    m_timers->postAfter(fromSeconds(kStillOpenCheck), [weak, group] {
        if (!weak || !weak->m_actions->isRunningApp(group.leader))
            return;
        // Only a regular app is brought to the front, where a question about unsaved changes can
        // be seen. Other kinds just get the toast.
        if (group.app->kind == AppInfo::Kind::regular)
            weak->m_actions->switchTo(group.leader);
        Toast toast = Toast::info(OutsideText::isolated(group.app->name) +
                                  QStringLiteral(" is still open. It may be asking about unsaved changes."));
        toast.symbol = QStringLiteral("exclamationmark.circle.fill");
        toast.actionTitle = QStringLiteral("Force Quit");
        QPointer<AppModel> again = weak;
        // The toast outlives this callback, so its button carries its own weak pointer and its own
        // copy of the group.
        toast.action = [again, group] {
            if (again)
                again->forceQuit(group);
        };
        weak->notify(std::move(toast), kWarningSeconds);
    });
}

// Ends an app without asking it first. Only a regular app gets a confirmation here; groups that
// fail the test below are confirmed, where needed, by endProcesses.
void AppModel::forceQuit(const ProcessGroup &group)
{
    const ProcSample &leader = group.leader;
    if (!group.app || !leader.isCurrentUser || m_actions->consequence(leader.name)) {
        // The explicit true forces the end whatever quitRequested says.
        endProcesses(group.members, group.title, false, true);
        return;
    }

    const QString name = OutsideText::isolated(group.app->name);
    if (group.app->kind == AppInfo::Kind::regular &&
        !confirm(QStringLiteral("Force quit ") + name + QStringLiteral("?"),
                 QStringLiteral("You'll lose any unsaved changes in ") + name + QStringLiteral("."),
                 QStringLiteral("Force Quit"), true))
        return;

    // The leader goes first and its result alone chooses the message below. The loop then ends the
    // other members, skipping the leader's pid so that it isn't signalled twice.
    const ActionResult leaderResult = m_actions->end(leader, true);
    for (const ProcSample &m : group.members) {
        if (m.pid != leader.pid)
            m_actions->end(m, true);
    }
    // A leader that can't be found is already gone, which is what the user wanted, so notFound is
    // reported as a success.
    if (leaderResult && leaderResult->kind != ActionError::Kind::notFound)
        fail(*leaderResult, QStringLiteral("Couldn't force quit ") + name);
    else
        notify(Toast::info(QStringLiteral("Force quit ") + name + QStringLiteral(".")), kInfoSeconds);
    refreshSoon();
}

// Runs in a fixed order: refuse, confirm, signal, then ask for administrator rights for what was
// not permitted. With tree set, each entry is ended through endTree, which gets the current
// snapshot's process list. An empty force means that an earlier request decides.
void AppModel::endProcesses(const std::vector<ProcSample> &processes, const QString &named, bool tree,
                            std::optional<bool> force)
{
    if (processes.empty())
        return;
    const QString title = OutsideText::isolated(named);

    // Every process of the list is checked, not only the first: a selection that starts with one of the user's own
    // processes may still hold init, a vital process or another user's.
    const auto refused = std::find_if(processes.begin(), processes.end(), [&](const ProcSample &p) {
        // One match refuses the whole list, and no process in it is signalled. The test on the pid
        // catches 0 and 1 whatever their names are.
        return p.pid <= 1 || m_actions->isUnendable(p.name);
    });
    if (refused != processes.end()) {
        // A process refused for its pid alone may have no consequence text, so a general sentence
        // stands in.
        inform(title + QStringLiteral(" can't be ended"),
               m_actions->consequence(refused->name)
                   .value_or(PlatformWords::apply(QStringLiteral("macOS depends on it."))));
        return;
    }
    std::optional<QString> warning;
    for (const ProcSample &p : processes) {
        // The assignment inside the condition is intended: it keeps the first consequence found
        // and stops there. If no process has one, warning ends up empty.
        if ((warning = m_actions->consequence(p.name)))
            break;
    }
    const auto others =
        std::find_if(processes.begin(), processes.end(), [](const ProcSample &p) { return !p.isCurrentUser; });
    // At most one question is asked. A consequence takes precedence over the question about
    // another owner, and a list with neither goes ahead unasked.
    if (warning) {
        if (!confirm(QStringLiteral("End ") + title + QStringLiteral("?"), *warning, QStringLiteral("End Process"),
                     true))
            return;
    } else if (others != processes.end()) {
        // Only the fixed words are the platform's: a user name stays as it is.
        const QString owner = m_actions->isSystemAccount(others->user)
                                  ? PlatformWords::apply(QStringLiteral("It belongs to macOS, which usually starts it "
                                                                        "again."))
                                  : PlatformWords::apply(QStringLiteral("It belongs to another user on this Mac (")) +
                                        OutsideText::isolated(others->user) + QStringLiteral(").");
        if (!confirm(QStringLiteral("End ") + title + QStringLiteral("?"),
                     owner + QStringLiteral(" You'll be asked for an administrator password."),
                     QStringLiteral("End Process"), true))
            return;
    }

    // One flag serves the whole list and comes from its first pid. With no force given and the
    // list 812, 813, an entry for 812 in quitRequested forces both; an entry for 813 alone forces
    // neither.
    const bool forced = force.value_or(quitRequested.count(processes.front().pid) != 0);
    if (!forced)
        wake(processes);

    // A pid counts as asked only once the signal reached it: the next End on one that was never asked must ask it,
    // not force it.
    std::vector<ProcSample> notPermitted;
    for (const ProcSample &p : processes) {
        // An empty ActionResult means success; one that holds a value carries the error. The tests
        // below and in endFinished read it that way.
        const ActionResult result =
            tree ? m_actions->endTree(p, m_snapshot->processes, forced) : m_actions->end(p, forced);
        if (!result)
            quitRequested[p.pid] = clock().wall();
        else if (result->kind == ActionError::Kind::notPermitted)
            notPermitted.push_back(p);
    }

    // The password prompt is for processes that are still the ones refused: one that ended meanwhile, its pid
    // perhaps taken by another process, is left out.
    std::erase_if(notPermitted, [&](const ProcSample &p) { return !m_actions->isRunning(p); });
    if (notPermitted.empty()) {
        endFinished(title, forced, false, std::nullopt);
        return;
    }
    // The password prompt may wait for minutes: it runs off the main thread, and the result comes back to it.
    setEndingAsAdministrator(true);
    QPointer<AppModel> weak(this);
    // The background work gets copies and shared handles, not the model itself. The weak pointer
    // only passes through and is tested on the main line, where the model's state is changed.
    m_background([actions = m_actions, line = m_mainLine, notPermitted = std::move(notPermitted), forced, title, weak] {
        const ActionResult result = actions->endAsAdministrator(notPermitted, forced);
        line->post([weak, result, forced, title, notPermitted] {
            if (!weak)
                return;
            // Cleared before the result is looked at, so the flag also goes out when the prompt
            // was cancelled or the end failed.
            weak->setEndingAsAdministrator(false);
            if (!result) {
                // As on the direct path, the pids count as asked only after success, so a
                // cancelled prompt doesn't turn the next End into a forced one.
                for (const ProcSample &p : notPermitted)
                    weak->quitRequested[p.pid] = weak->clock().wall();
            }
            weak->endFinished(title, forced, true, result);
        });
    });
}

// Reports the end of a run of endProcesses. Only the administrator route brings a result; the
// direct route passes nullopt, and forced then picks the wording.
void AppModel::endFinished(const QString &title, bool forced, bool asAdministrator, const ActionResult &result)
{
    if (asAdministrator) {
        if (result) {
            // The user dismissed the prompt and knows it, so there is no message.
            if (result->kind == ActionError::Kind::cancelled)
                return;
            fail(*result, QStringLiteral("Couldn't end ") + title);
            refreshSoon();
            return;
        }
        notify(Toast::info(QStringLiteral("Ended ") + title + QStringLiteral(".")), kInfoSeconds);
    } else if (forced) {
        notify(Toast::info(QStringLiteral("Force quit ") + title + QStringLiteral(".")), kInfoSeconds);
    } else {
        // The hint holds because endProcesses has recorded the pids the signal reached: ending the
        // same process again finds its entry and forces it.
        notify(Toast::info(QStringLiteral("Ended ") + title +
                           QStringLiteral(". If it's still listed, end it again to force it.")),
               kInfoSeconds);
    }
    refreshSoon();
}

void AppModel::setEndingAsAdministrator(bool on)
{
    // The signal is emitted only on a real change, so setting the same value twice doesn't notify
    // listeners again.
    if (m_endingAsAdministrator == on)
        return;
    m_endingAsAdministrator = on;
    emit endingAsAdministratorChanged(on);
}

// Serves both directions. Only suspending can be refused or needs a confirmation; resuming goes
// straight to the signal.
void AppModel::suspend(const std::vector<ProcSample> &processes, const QString &named, bool resume)
{
    const QString title = OutsideText::isolated(named);
    if (!resume) {
        if (const auto reason = m_actions->whyNotSuspend(processes)) {
            inform(title + QStringLiteral(" can't be suspended"), *reason);
            return;
        }
        if (!confirm(QStringLiteral("Suspend ") + title + QStringLiteral("?"),
                     title + QStringLiteral(" freezes until you resume it: it won't respond, and its windows can't "
                                            "be used. To bring it back, select it and choose Resume."),
                     QStringLiteral("Suspend"), false))
            return;
    }

    ActionResult result;
    if (resume) {
        for (const ProcSample &p : processes)
            userSuspended.erase(p.pid);
        m_throttle->setSuspendedByUser(userSuspended);
        result = m_actions->resume(processes);
    } else {
        std::set<std::int32_t> these;
        for (const ProcSample &p : processes)
            these.insert(p.pid);
        // Recorded before the processes are stopped. applyEfficiency reads this set and keeps a
        // group with such a member away from the throttle, which would otherwise continue it.
        userSuspended.insert(these.begin(), these.end());
        m_throttle->setSuspendedByUser(userSuspended);
        // The throttle continues what it holds every cycle; it lets go of these first, so they stay stopped.
        const std::set<std::int32_t> held = m_throttle->pids();
        std::map<std::int32_t, Date> keep;
        for (const auto &[pid, start] : m_throttled) {
            // Keeps what the throttle still holds, minus the processes being suspended. If it
            // holds 10 and 20 and the user suspends 20, only 10 is left in keep.
            if (held.count(pid) && !these.count(pid))
                keep.emplace(pid, start);
        }
        m_throttle->update(keep);
        m_throttled = std::move(keep);
        result = m_actions->suspend(processes);
    }

    if (result)
        fail(*result, (resume ? QStringLiteral("Couldn't resume ") : QStringLiteral("Couldn't suspend ")) + title);
    else
        notify(Toast::info(resume ? QStringLiteral("Resumed ") + title + QStringLiteral(".")
                                  : QStringLiteral("Suspended ") + title +
                                        QStringLiteral(". It uses no CPU until you resume it.")),
               kInfoSeconds);
    refreshSoon();
}

// Works only for a group with an app. The first toast shows at once, and a second one replaces the
// guesswork when the backend calls back with the result.
void AppModel::restart(const ProcessGroup &group)
{
    if (!group.app)
        return;
    const QString name = OutsideText::isolated(group.app->name);
    notify(Toast::info(QStringLiteral("Restarting ") + name + QChar(0x2026)), kInfoSeconds);
    QPointer<AppModel> weak(this);
    m_actions->restart(group.leader, [weak, name](ActionResult result) {
        if (!weak)
            return;
        if (result)
            weak->fail(*result, QStringLiteral("Couldn't restart ") + name);
        else
            weak->notify(Toast::info(QStringLiteral("Restarted ") + name + QStringLiteral(".")), kInfoSeconds);
    });
}

} // namespace corvint
