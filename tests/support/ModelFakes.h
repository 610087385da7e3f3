#pragma once

// Fakes of what the application model acts through: the process actions, the Efficiency Mode throttle and
// background priority, and the startup-items and services engines. Each records what it was asked.

#include "model/EfficiencyThrottle.h"
#include "model/PrioritySetter.h"
#include "model/ProcessActionsBackend.h"
#include "model/ServicesBackend.h"
#include "model/StartupBackend.h"

#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace corvint::test {

class FakeThrottle final : public EfficiencyThrottle {
public:
    std::set<std::int32_t> pids() const override
    {
        std::set<std::int32_t> out;
        for (const auto &entry : held)
            out.insert(entry.first);
        return out;
    }
    std::set<std::int32_t> foregroundJobs() const override
    {
        std::set<std::int32_t> out;
        for (const std::int32_t pid : foreground)
            if (held.count(pid))
                out.insert(pid);
        return out;
    }
    void update(const std::map<std::int32_t, Date> &targets) override
    {
        updates.push_back(targets);
        held = targets;
        suspendedWhenUpdated = suspendedByUser;
    }
    void releaseAll() override
    {
        ++releases;
        held.clear();
    }
    void setSuspendedByUser(const std::set<std::int32_t> &pids) override { suspendedByUser = pids; }

    std::map<std::int32_t, Date> held;
    // Pids that are their terminal's foreground job while held.
    std::set<std::int32_t> foreground;
    std::vector<std::map<std::int32_t, Date>> updates;
    int releases = 0;
    std::set<std::int32_t> suspendedByUser;
    // What the throttle knew the user suspended at the last update.
    std::set<std::int32_t> suspendedWhenUpdated;
};

class FakePriority final : public PrioritySetter {
public:
    struct Call {
        bool background = false;
        std::int32_t pid = 0;
        Date start = 0;
        bool operator==(const Call &) const = default;
    };
    static Call low(std::int32_t pid, Date start) { return {true, pid, start}; }
    static Call normal(std::int32_t pid, Date start) { return {false, pid, start}; }

    void setBackground(std::int32_t pid, Date start) override { calls.push_back(low(pid, start)); }
    void setNormal(std::int32_t pid, Date start) override { calls.push_back(normal(pid, start)); }

    std::vector<Call> calls;
};

inline std::ostream &operator<<(std::ostream &out, const FakePriority::Call &call)
{
    return out << (call.background ? "low(" : "normal(") << call.pid << ", " << std::fixed << call.start << ")";
}

// Actions answer from scripts: a result per pid, running processes by pid and start time. Every action is logged as
// one line: "quit 100", "end 100 force", "endTree 100 polite", "admin 100,101 force", "suspend 100,101",
// "resume 100", "restart 100", "switchTo 100".
class FakeActions final : public ProcessActionsBackend {
public:
    bool isUnendable(const QString &name) override { return unendable.contains(name); }
    bool isNeverSuspend(const QString &name) override { return neverSuspend.contains(name); }
    std::optional<QString> consequence(const QString &name) override
    {
        const auto found = consequences.find(name);
        return found == consequences.end() ? std::nullopt : std::optional(found->second);
    }
    bool isSystemAccount(const QString &user) override
    {
        return user.isEmpty() || user == "root" || user.startsWith('_');
    }
    std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &) override { return notEfficient; }
    std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &) override { return notSuspend; }

    bool quit(const ProcSample &app) override
    {
        record(QStringLiteral("quit %1").arg(app.pid));
        return true;
    }
    ActionResult end(const ProcSample &p, bool force) override
    {
        record(QStringLiteral("end %1 %2").arg(p.pid).arg(force ? "force" : "polite"));
        return endBy ? endBy(p, force) : resultFor(p.pid);
    }
    ActionResult endTree(const ProcSample &root, const std::vector<ProcSample> &processes, bool force) override
    {
        treeFrom = processes;
        record(QStringLiteral("endTree %1 %2").arg(root.pid).arg(force ? "force" : "polite"));
        return resultFor(root.pid);
    }
    // Runs off the main thread, as the password prompt waits.
    ActionResult endAsAdministrator(const std::vector<ProcSample> &processes, bool force) override
    {
        record(QStringLiteral("admin %1 %2").arg(pidList(processes), force ? "force" : "polite"));
        if (adminWaits)
            adminWaits();
        return adminBy ? adminBy(processes, force) : adminResult;
    }
    ActionResult suspend(const std::vector<ProcSample> &processes) override
    {
        record(QStringLiteral("suspend ") + pidList(processes));
        return suspendResult;
    }
    ActionResult resume(const std::vector<ProcSample> &processes) override
    {
        record(QStringLiteral("resume ") + pidList(processes));
        return resumeResult;
    }
    void restart(const ProcSample &app, std::function<void(ActionResult)> completion) override
    {
        record(QStringLiteral("restart %1").arg(app.pid));
        restartCompletion = std::move(completion);
    }
    void switchTo(const ProcSample &app) override { record(QStringLiteral("switchTo %1").arg(app.pid)); }

    bool isRunning(const ProcSample &p) override
    {
        const auto found = running.find(p.pid);
        return found != running.end() && found->second == p.startTime;
    }
    bool isRunningApp(const ProcSample &app) override { return isRunning(app) && runningApps.count(app.pid); }

    static QString pidList(const std::vector<ProcSample> &processes)
    {
        QStringList pids;
        for (const ProcSample &p : processes)
            pids.append(QString::number(p.pid));
        return pids.join(',');
    }

    QSet<QString> unendable{"kernel_task", "launchd"};
    QSet<QString> neverSuspend{"kernel_task", "launchd", "Finder", "gnome-shell"};
    std::map<QString, QString> consequences{{"kernel_task", "This is the core of Linux."},
                                            {"launchd", "This is the core of Linux."},
                                            {"Xorg", "Ending Window Server logs you out."}};
    std::optional<QString> notEfficient;
    std::optional<QString> notSuspend;

    std::map<std::int32_t, ActionError> endResults;
    ActionResult adminResult;
    ActionResult suspendResult;
    ActionResult resumeResult;
    // pid to start time of the processes that still run; the apps among them the desktop lists.
    std::map<std::int32_t, Date> running;
    std::set<std::int32_t> runningApps;

    QStringList log;
    // The processes the last tree was looked up in.
    std::vector<ProcSample> treeFrom;
    std::function<void(ActionResult)> restartCompletion;

    // Called with each line as it is logged, to look at the state of things at that moment.
    std::function<void(const QString &)> onAction;
    // Called by the administrator's end before it answers: a prompt the user is still looking at.
    std::function<void()> adminWaits;
    // Where set, the end and the administrator's end answer through these instead (the real actions, say).
    std::function<ActionResult(const ProcSample &, bool force)> endBy;
    std::function<ActionResult(const std::vector<ProcSample> &, bool force)> adminBy;

private:
    void record(const QString &line)
    {
        std::lock_guard lock(m_logMutex);
        log.push_back(line);
        if (onAction)
            onAction(line);
    }

    ActionResult resultFor(std::int32_t pid) const
    {
        const auto found = endResults.find(pid);
        return found == endResults.end() ? ActionResult() : ActionResult(found->second);
    }

    std::mutex m_logMutex;
};

// A one-shot latch a background call waits on until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// Called on background threads. Each load takes the next queued gate, when there is one, and waits on it before it
// reads `list`, so a test decides when each load finishes and what it finds.
class FakeStartup final : public StartupBackend {
public:
    StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems) override
    {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(mutex);
            ++loads;
            lastProcessCount = processes.size();
            lastIncludeLoginItems = includeLoginItems;
            if (!gates.empty()) {
                gate = gates.front();
                gates.pop_front();
            }
        }
        if (gate)
            gate->wait();
        std::lock_guard lock(mutex);
        ++finished;
        return list;
    }
    ActionResult setEnabled(const StartupItem &item, bool on) override
    {
        std::lock_guard lock(mutex);
        switched.push_back(item.id + (on ? " on" : " off"));
        const auto found = failures.find(item.id);
        if (found != failures.end())
            return found->second;
        if (applies) {
            for (StartupItem &listed : list.items) {
                if (listed.id == item.id)
                    listed.enabled = on;
            }
        }
        return {};
    }
    ActionResult removeLeftovers(const std::vector<StartupItem> &items) override
    {
        std::lock_guard lock(mutex);
        QStringList ids;
        for (const StartupItem &item : items)
            ids.append(item.id);
        removed.push_back(ids.join(','));
        if (applies) {
            std::erase_if(list.items, [&](const StartupItem &listed) { return ids.contains(listed.id); });
        }
        return removeResult;
    }

    std::shared_ptr<Gate> gateNextLoad()
    {
        std::lock_guard lock(mutex);
        gates.push_back(std::make_shared<Gate>());
        return gates.back();
    }
    int loadCount()
    {
        std::lock_guard lock(mutex);
        return loads;
    }
    int finishedCount()
    {
        std::lock_guard lock(mutex);
        return finished;
    }

    std::mutex mutex;
    StartupList list;
    // Switching and removing change `list` as they report, unless a test wants the change to go unrecorded.
    bool applies = true;
    std::map<QString, ActionError> failures;
    ActionResult removeResult;
    std::deque<std::shared_ptr<Gate>> gates;
    QStringList switched;
    QStringList removed;
    int loads = 0;
    int finished = 0;
    std::size_t lastProcessCount = 0;
    bool lastIncludeLoginItems = false;
    StartupLoader::Capabilities answers = StartupLoader::systemCapabilities();

    StartupLoader::Capabilities capabilities() const override { return answers; }
};

class FakeServices final : public ServicesBackend {
public:
    ServicesLoader::Listing load() override
    {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(mutex);
            ++loads;
            gate = nextGate;
            nextGate.reset();
        }
        if (gate)
            gate->wait();
        std::lock_guard lock(mutex);
        return {list, managerRunning};
    }

    int loadCount()
    {
        std::lock_guard lock(mutex);
        return loads;
    }

    // Records "<verb> <id>", then waits on the gate of the next action when one was set, and answers from
    // `results` by the service's id (success when there is none).
    ActionResult perform(ServicesLoader::Verb verb, const ServiceItem &service) override
    {
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(mutex);
            performed.push_back(verbName(verb) + u' ' + service.id());
            gate = nextPerformGate;
            nextPerformGate.reset();
        }
        if (gate)
            gate->wait();
        std::lock_guard lock(mutex);
        ++performsFinished;
        const auto found = results.find(service.id());
        return found == results.end() ? ActionResult() : ActionResult(found->second);
    }

    static QString verbName(ServicesLoader::Verb verb)
    {
        switch (verb) {
        case ServicesLoader::Verb::start:
            return QStringLiteral("start");
        case ServicesLoader::Verb::stop:
            return QStringLiteral("stop");
        case ServicesLoader::Verb::restart:
            return QStringLiteral("restart");
        }
        return {};
    }

    QStringList performedCalls()
    {
        std::lock_guard lock(mutex);
        return performed;
    }
    int performsFinishedCount()
    {
        std::lock_guard lock(mutex);
        return performsFinished;
    }

    std::mutex mutex;
    std::vector<ServiceItem> list;
    bool managerRunning = true;
    std::shared_ptr<Gate> nextGate;
    int loads = 0;
    std::map<QString, ActionError> results;
    std::shared_ptr<Gate> nextPerformGate;
    QStringList performed;
    int performsFinished = 0;
};

} // namespace corvint::test
