// The Efficiency Mode policy of the application model.

#include "model/AppModel.h"

#include "core/EfficiencyRegistry.h"
#include "core/OutsideText.h"
#include "model/EfficiencyThrottle.h"
#include "model/PrioritySetter.h"
#include "model/ProcessActionsBackend.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvint {

namespace {

// Works out which processes should run at background priority and which the throttle should hold
// back, and brings the system in line with that. The user's choices are kept as saved keys, which
// cover a whole app or program, and as pids, which cover single processes and aren't saved.
// applyEfficiency combines both with the current snapshot, the front app and the playing
// processes, then acts on the differences from what it set before. Both setEfficiency overloads
// change the choices, call applyEfficiency and only then show a toast.
constexpr double kToastSeconds = 5;

bool holdsPid(const std::set<std::int32_t> &pids, const ProcSample &p)
{
    return pids.count(p.pid) != 0;
}

Toast leafToast(bool on, const QString &text)
{
    return Toast::make(on ? QStringLiteral("leaf.fill") : QStringLiteral("leaf"),
                       on ? Toast::Tone::good : Toast::Tone::secondary, text);
}

} // namespace

// Builds the name under which a choice is saved, from the most lasting identity at hand: bundle
// ID, then bundle path, then name for an app; path, then name for a program. An empty text counts
// as missing. An app without a bundle ID at /Applications/Foo.app gets
// "app:/Applications/Foo.app". The prefix keeps an app and a program of the same name apart.
QString AppModel::efficiencyKey(const ProcessGroup &group)
{
    const auto given = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    if (const auto &app = group.app) {
        if (given(app->bundleID))
            return QStringLiteral("app:") + *app->bundleID;
        if (given(app->bundlePath))
            return QStringLiteral("app:") + *app->bundlePath;
        return QStringLiteral("app:") + app->name;
    }
    if (given(group.leader.path))
        return QStringLiteral("prog:") + *group.leader.path;
    return QStringLiteral("prog:") + group.leader.name;
}

// A group counts as efficient if its key is chosen or if at least one member was chosen by pid.
bool AppModel::isEfficient(const ProcessGroup &group) const
{
    // Asked for every group on every tick: with nothing chosen there is no key to make and no member to look up.
    if (!m_efficientKeys.empty() && m_efficientKeys.count(efficiencyKey(group)))
        return true;
    if (m_efficientPids.empty())
        return false;
    return std::any_of(group.members.begin(), group.members.end(),
                       [&](const ProcSample &m) { return holdsPid(m_efficientPids, m); });
}

// m_efficientMembers holds the pids covered at the last applyEfficiency, so a process that is in
// only through its app's key is found too.
bool AppModel::isEfficient(std::int32_t pid) const
{
    return m_efficientPids.count(pid) || m_efficientMembers.count(pid);
}

void AppModel::saveEfficientKeys()
{
    // A std::set is already in ascending order.
    QStringList keys;
    for (const QString &key : m_efficientKeys)
        keys.append(key);
    m_defaults->set(SettingsKeys::efficientKeys, keys);
}

// Undoes both effects, the throttle and the lowered priority, and empties the records of them, so
// the next applyEfficiency compares against nothing. The user's choices are left as they are.
void AppModel::releaseEfficiency()
{
    m_throttle->releaseAll();
    m_throttled.clear();
    for (const auto &[pid, start] : prioritised) {
        m_priority->setNormal(pid, start);
        m_registry->set(pid, start, false);
    }
    prioritised.clear();
}

// Recomputes the wanted state from scratch, then applies only what changed. It can therefore be
// called again at any time, and a group that drops out for whatever reason is restored by the
// comparison at the end.
void AppModel::applyEfficiency()
{
    if (m_efficientKeys.empty() && m_efficientPids.empty()) {
        // With nothing chosen, each leftover is cleared only if there is one, so an idle call
        // changes nothing.
        if (!prioritised.empty() || !m_throttle->pids().empty())
            releaseEfficiency();
        if (!m_efficiencyPaused.empty())
            setEfficiencyPaused({});
        if (!m_efficientMembers.empty())
            setEfficientMembers({});
        return;
    }

    const std::optional<std::int32_t> front = m_frontmostPid();
    const std::set<std::int32_t> playing = m_pidsPlaying();
    const std::int32_t own = std::int32_t(QCoreApplication::applicationPid());
    const std::set<std::int32_t> held = m_throttle->pids();

    std::map<std::int32_t, Date> wantPriority;
    std::map<std::int32_t, Date> wantHeld;
    std::set<QString> paused;
    std::set<std::int32_t> covered;

    if (!m_efficientPids.empty()) {
        // Drops chosen pids that the snapshot no longer lists, so a number reused later doesn't
        // inherit the choice. With 10 and 20 chosen and only 10 running, the set becomes 10.
        std::set<std::int32_t> present;
        for (const ProcSample &p : m_snapshot->processes) {
            if (m_efficientPids.count(p.pid))
                present.insert(p.pid);
        }
        if (present != m_efficientPids)
            setEfficientPids(std::move(present));
    }

    for (const ProcessGroup &group : groups()) {
        std::vector<const ProcSample *> chosen;
        // A chosen key takes in all members of the group; otherwise only those picked by pid
        // count.
        const bool whole = m_efficientKeys.count(efficiencyKey(group)) != 0;
        for (const ProcSample &m : group.members) {
            if (whole || holdsPid(m_efficientPids, m))
                chosen.push_back(&m);
        }
        if (chosen.empty())
            continue;
        // Noted before the tests for eligibility and pausing: a paused group still is in
        // Efficiency Mode as far as isEfficient is concerned.
        for (const ProcSample *m : chosen)
            covered.insert(m->pid);

        std::vector<const ProcSample *> eligible;
        for (const ProcSample *m : chosen) {
            // Another user's processes are not touched, and a zombie has nothing left to run. The
            // model's own process is left out because the throttle works by stopping processes,
            // and a stopped model couldn't continue itself.
            if (m->isCurrentUser && m->pid != own && m->status != ProcStatus::zombie)
                eligible.push_back(m);
        }

        const auto anyMember = [&](auto predicate) {
            return std::any_of(group.members.begin(), group.members.end(), predicate);
        };
        // The group is in front if its leader is the front process or if the front process is
        // responsible for one of its members.
        const bool inFront = front && (group.leader.pid == *front ||
                                       anyMember([&](const ProcSample &m) { return m.responsiblePid == *front; }));
        // A paused group adds nothing to wantPriority or wantHeld, so the comparison below gives
        // its processes normal priority and frees them from the throttle. One playing member is
        // enough to pause the group, even if that member wasn't chosen.
        if (inFront || anyMember([&](const ProcSample &m) { return holdsPid(playing, m); })) {
            paused.insert(group.id);
            continue;
        }

        for (const ProcSample *m : eligible)
            wantPriority[m->pid] = m->startTime;

        // These groups get the low priority but are not held. The last two tests protect a stop
        // that isn't the throttle's: it would continue the process in its next cycle. A suspended
        // member that is in held was stopped by the throttle itself and doesn't count.
        const bool priorityOnly =
            (group.app && group.app->kind == AppInfo::Kind::accessory) ||
            m_actions->isNeverSuspend(group.leader.name) ||
            anyMember([&](const ProcSample &m) { return holdsPid(userSuspended, m); }) ||
            anyMember([&](const ProcSample &m) { return m.status == ProcStatus::suspended && !holdsPid(held, m); });
        if (priorityOnly)
            continue;
        for (const ProcSample *m : eligible)
            wantHeld[m->pid] = m->startTime;
    }

    // A pid whose recorded start differs belongs to a later process: the old one's record is switched off with its
    // own start time, which leaves the later process alone, before the later one gets its own.
    for (const auto &[pid, start] : prioritised) {
        const auto wanted = wantPriority.find(pid);
        if (wanted == wantPriority.end() || wanted->second != start) {
            m_priority->setNormal(pid, start);
            m_registry->set(pid, start, false);
        }
    }
    // Runs after the loop that switches off. If pid 50 was recorded with one start time and is now
    // wanted with a later one, the first loop ends the old record and this one sets the new.
    for (const auto &[pid, start] : wantPriority) {
        const auto had = prioritised.find(pid);
        if (had == prioritised.end() || had->second != start) {
            m_priority->setBackground(pid, start);
            m_registry->set(pid, start, true);
        }
    }
    // Replaced only now, since both loops above compare against the old record.
    prioritised = std::move(wantPriority);

    // Compares the wanted set with the last one handed over and with the pids the throttle really
    // holds. Both sequences are sorted by pid, so they can be matched pair by pair. If the
    // throttle has let go of one by itself, the two differ and the set is handed over again.
    const bool throttleInPlace =
        wantHeld == m_throttled && std::equal(wantHeld.begin(), wantHeld.end(), held.begin(), held.end(),
                                              [](const auto &entry, std::int32_t pid) { return entry.first == pid; });
    if (!throttleInPlace) {
        m_throttle->update(wantHeld);
        m_throttled = std::move(wantHeld);
    }

    if (paused != m_efficiencyPaused)
        setEfficiencyPaused(std::move(paused));
    if (covered != m_efficientMembers)
        setEfficientMembers(std::move(covered));
}

// Chooses the end of the toast's sentence. It reads m_throttled, so it describes the group
// correctly only after applyEfficiency has run.
QString AppModel::efficiencyEffect(const ProcessGroup &group) const
{
    if ((group.app && group.app->kind == AppInfo::Kind::accessory) || m_actions->isNeverSuspend(group.leader.name))
        return QStringLiteral(" is in Efficiency Mode. In the background it runs at low priority.");
    // The throttle never stops a terminal's foreground job (its shell would take the terminal back): a group it
    // holds only such jobs of keeps its share of the processor.
    const std::set<std::int32_t> jobs = m_throttle->foregroundJobs();
    std::size_t held = 0;
    std::size_t lowered = 0;
    for (const ProcSample &m : group.members) {
        if (m_throttled.count(m.pid)) {
            ++held;
            // count gives 0 or 1 here. With two members held and one of them a foreground job,
            // lowered is 1 and the quarter is announced; only 2 of 2 gives the other text. With
            // none held, the test on held keeps 0 == 0 from matching.
            lowered += jobs.count(m.pid);
        }
    }
    if (held > 0 && lowered == held)
        return QStringLiteral(" is in Efficiency Mode. It runs at low priority, but as its terminal's foreground job "
                              "it keeps its full share of the processor.");
    return QStringLiteral(" is in Efficiency Mode. In the background it gets a quarter of the processor it would "
                          "take.");
}

// Switches a whole group by its key, so the choice is saved and also covers members that start
// later.
void AppModel::setEfficiency(const ProcessGroup &group, bool on)
{
    const QString key = efficiencyKey(group);
    const QString title = OutsideText::isolated(group.title);
    if (on) {
        // Asked before anything is changed, so a refusal leaves the choices as they were.
        if (const auto reason = m_actions->whyNotEfficient(group.members)) {
            inform(title + QStringLiteral(" can't use Efficiency Mode"), *reason);
            return;
        }
        std::set<QString> keys = m_efficientKeys;
        keys.insert(key);
        setEfficientKeys(std::move(keys));
    } else {
        std::set<QString> keys = m_efficientKeys;
        keys.erase(key);
        setEfficientKeys(std::move(keys));
        // Members may also have been chosen one by one. Without removing their pids, the group
        // would stay efficient through them after its key is gone.
        std::set<std::int32_t> pids = m_efficientPids;
        for (const ProcSample &m : group.members)
            pids.erase(m.pid);
        setEfficientPids(std::move(pids));
    }
    saveEfficientKeys();
    applyEfficiency();

    if (!on) {
        notify(leafToast(false, title + QStringLiteral(" runs at full speed again.")), kToastSeconds);
        return;
    }
    Toast toast = leafToast(true, title + efficiencyEffect(group));
    toast.actionTitle = QStringLiteral("Undo");
    QPointer<AppModel> weak(this);
    // Undo is an ordinary switch-off on a copy of the group, since the toast may be pressed after
    // the caller's group is gone.
    toast.action = [weak, group] {
        if (weak)
            weak->setEfficiency(group, false);
    };
    notify(std::move(toast), kToastSeconds);
}

// Switches single processes. Turning them on adds only pids, so the choice isn't saved and ends
// with the process.
void AppModel::setEfficiency(const std::vector<ProcSample> &processes, bool on, const QString &named)
{
    const QString title = OutsideText::isolated(named);
    if (on) {
        if (const auto reason = m_actions->whyNotEfficient(processes)) {
            inform(title + QStringLiteral(" can't use Efficiency Mode"), *reason);
            return;
        }
        std::set<std::int32_t> pids = m_efficientPids;
        for (const ProcSample &p : processes)
            pids.insert(p.pid);
        setEfficientPids(std::move(pids));
        applyEfficiency();
        notify(leafToast(true, title + QStringLiteral(" is in Efficiency Mode.")), kToastSeconds);
        return;
    }

    std::set<std::int32_t> off;
    for (const ProcSample &p : processes)
        off.insert(p.pid);
    std::set<std::int32_t> pids = m_efficientPids;
    for (std::int32_t pid : off)
        pids.erase(pid);

    // Taking one process of an app out takes out the whole app where the app as a whole was in.
    std::vector<const ProcessGroup *> wholeApps;
    for (const ProcessGroup &group : groups()) {
        if (!m_efficientKeys.count(efficiencyKey(group)))
            continue;
        if (std::any_of(group.members.begin(), group.members.end(),
                        [&](const ProcSample &m) { return holdsPid(off, m); }))
            wholeApps.push_back(&group);
    }
    QString name = title;
    if (!wholeApps.empty()) {
        std::set<QString> keys = m_efficientKeys;
        // The key and all the group's pids go together. If a key covers 10, 11 and 12 and the user
        // takes out 11, then 10 and 12 leave as well, even if one of them had also been chosen by
        // pid.
        for (const ProcessGroup *group : wholeApps) {
            keys.erase(efficiencyKey(*group));
            for (const ProcSample &m : group->members)
                pids.erase(m.pid);
        }
        // The toast names what really changed: the app's title for one app, or a count such as "3
        // apps" for several.
        name = wholeApps.size() == 1 ? OutsideText::isolated(wholeApps.front()->title)
                                     : QString::number(wholeApps.size()) + QStringLiteral(" apps");
        setEfficientPids(std::move(pids));
        setEfficientKeys(std::move(keys));
        saveEfficientKeys();
    } else {
        setEfficientPids(std::move(pids));
    }
    applyEfficiency();
    notify(leafToast(false, name + QStringLiteral(" runs at full speed again.")), kToastSeconds);
}

} // namespace corvint
