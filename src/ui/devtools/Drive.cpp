/*
 * Drives the application against probe processes and reports PASS and FAIL lines. launch() starts
 * a probe, adopts it and its helpers into one static state and waits until the model lists them;
 * check() counts failures in the same state. Waiting goes in short slices, with adopted zombies
 * reaped in between. guardSelection(), called ahead of an action, ends the run if the selection
 * reaches beyond the adopted pids. summary() comes last: it turns the count into the exit code and
 * kills the probes that remain.
 */
#include "ui/devtools/Drive.h"

#include "core/ProcessGroup.h"
#include "model/AppModel.h"
#include "platform/ChildProcess.h"
#include "platform/LibProc.h"
#include "platform/ProcessHandle.h"
#include "platform/ProcessPriority.h"
#include "platform/Workspace.h"
#include "proc/ProcFiles.h"
#include "ui/devtools/Shots.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace corvint::Drive {

namespace {

// What the free functions share. An entry of ours pairs the pid with its start time, because the
// number alone may be reused; an empty source means facts come from /proc.
struct State {
    std::vector<OwnedPid> ours;
    int failures = 0;
    FactSource source;
    std::FILE *out = stdout;
};

State &state()
{
    static State s;
    return s;
}

// Decides by the end of the executable's path. An empty path, as readFacts() gives when it can't
// be read, matches neither, so cleanUp() leaves such a process alone.
bool isProbeCommand(const QString &command)
{
    return command.endsWith(QLatin1String("/Pellmark")) || command.endsWith(QLatin1String("sleep"));
}

// Probes come back to us as orphans (we are their subreaper): their zombies are ours to reap, by pid, so that none
// lingers in the process list. Other children belong to their own reapers.
void reapOurs()
{
    // Reads /proc directly, not through facts(): a substituted source can't tell which real
    // children are waiting to be reaped.
    for (const OwnedPid &owned : state().ours) {
        const std::optional<ProcFact> fact = readFacts(owned.pid);
        if (fact && (fact->state == 'Z' || fact->state == 'X') && fact->parent == ::getpid()) {
            // WNOHANG keeps the wait from blocking the event loop if the child isn't ready after
            // all.
            int status = 0;
            ::waitpid(owned.pid, &status, WNOHANG);
        }
    }
}

} // namespace

// None when the process is gone or its stat line can't be parsed. The start is converted from
// ticks with ProcessHandle's own function, so it can be compared with the start a handle is opened
// by.
std::optional<ProcFact> readFacts(std::int32_t pid)
{
    if (pid < 1)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    ProcFiles::Stat stat;
    if (!ProcFiles::parseStat(std::string_view(text.constData(), std::size_t(text.size())), stat))
        return std::nullopt;
    ProcFact fact;
    fact.state = stat.state;
    fact.parent = stat.ppid;
    fact.start = ProcessHandle::startTimeOf(stat.startTicks);
    fact.command = LibProc::path(pid).value_or(QString());
    return fact;
}

const std::vector<OwnedPid> &ours()
{
    return state().ours;
}

// Fails only when no facts can be had. Adopting a pid twice adds no second entry and still
// succeeds; the start time recorded first stays.
bool adopt(std::int32_t pid)
{
    const std::optional<ProcFact> fact = facts(pid);
    if (!fact)
        return false;
    if (!isOurs(pid))
        state().ours.push_back({pid, fact->start});
    return true;
}

bool isOurs(std::int32_t pid)
{
    for (const OwnedPid &owned : state().ours) {
        if (owned.pid == pid)
            return true;
    }
    return false;
}

int failures()
{
    return state().failures;
}

std::optional<ProcFact> facts(std::int32_t pid)
{
    return state().source ? state().source(pid) : readFacts(pid);
}

void setFactSource(FactSource source)
{
    state().source = std::move(source);
}

// A zombie still has its entry in /proc but runs no more, so it counts as dead.
bool alive(std::int32_t pid)
{
    const std::optional<ProcFact> fact = facts(pid);
    return fact && fact->state != 'Z' && fact->state != 'X';
}

// T is stopped by a signal, t is stopped by a tracer; both count.
bool stopped(std::int32_t pid)
{
    const std::optional<ProcFact> fact = facts(pid);
    return fact && (fact->state == 'T' || fact->state == 't');
}

std::vector<char> threadStates(std::int32_t pid)
{
    std::vector<char> states;
    if (pid < 1)
        return states;
    for (const qint32 thread : ProcessPriority::threadIds(pid)) {
        QFile file(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
        // A thread can end between the listing and the opening. It is skipped, so the result may
        // hold fewer states than there were threads.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        ProcFiles::Stat stat;
        if (ProcFiles::parseStat(std::string_view(text.constData(), std::size_t(text.size())), stat))
            states.push_back(stat.state);
    }
    return states;
}

void setOutput(std::FILE *out)
{
    state().out = out ? out : stdout;
}

void print(const QString &line)
{
    std::fprintf(state().out, "%s\n", qPrintable(line));
    // Flushed line by line, so the output is complete up to the last line even if the run ends
    // abruptly.
    std::fflush(state().out);
}

// The detail is a function so that its text is built only on failure, from the values at that
// moment.
void check(const QString &label, bool ok, const std::function<QString()> &detail)
{
    if (ok) {
        print(QStringLiteral("PASS ") + label + QLatin1Char(' '));
        return;
    }
    ++state().failures;
    print(QStringLiteral("FAIL ") + label + QLatin1Char(' ') + (detail ? detail() : QString()));
}

void fail(const QString &label)
{
    check(label, false);
}

// Runs in slices of at most 50 ms and reaps after each, so a probe that ends during a long wait
// doesn't stay a zombie until its end. With 0 seconds there is still one pass.
void spin(double seconds)
{
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + qint64(seconds * 1000);
    do {
        const qint64 left = end - QDateTime::currentMSecsSinceEpoch();
        Shots::spin(std::clamp(double(left) / 1000.0, 0.0, 0.05));
        reapOurs();
    } while (QDateTime::currentMSecsSinceEpoch() < end);
}

// Tests about every 100 ms and once more after the deadline, so a condition that comes true during
// the last slice still counts, and a wait of 0 seconds tests once.
bool waitUntil(double seconds, const std::function<bool()> &condition)
{
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + qint64(seconds * 1000);
    while (QDateTime::currentMSecsSinceEpoch() < deadline) {
        if (condition())
            return true;
        spin(0.1);
    }
    return condition();
}

QString run(const QString &program, const QStringList &arguments)
{
    const auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(patience));
    const ChildProcess::Completion done =
        ChildProcess::run(program, arguments, timeout, ChildProcess::Errors::mergeWithOutput);
    // A program that didn't start or ran out of time gives an empty text, which looks the same as
    // one that printed nothing. The exit status isn't considered.
    if (!done.launched || done.timedOut)
        return {};
    return QString::fromUtf8(done.output);
}

QString listText(const std::vector<std::int32_t> &pids)
{
    QStringList parts;
    for (std::int32_t pid : pids)
        parts << QString::number(pid);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString listText(const QStringList &titles)
{
    QStringList parts;
    for (const QString &title : titles)
        parts << QLatin1Char('"') + title + QLatin1Char('"');
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Finds a group by its leader only; the pid of another member gives null. The pointer leads into
// the caller's vector and lasts no longer than its elements.
const ProcessGroup *group(const std::vector<ProcessGroup> &groups, std::int32_t pid)
{
    for (const ProcessGroup &candidate : groups) {
        if (candidate.leader.pid == pid)
            return &candidate;
    }
    return nullptr;
}

std::vector<std::int32_t> helperPids(const ProcessGroup &group)
{
    std::vector<std::int32_t> pids;
    // Starts at 1 because the first member is taken to be the leader. Only direct children named
    // sleep count as helpers.
    for (std::size_t i = 1; i < group.members.size(); ++i) {
        const ProcSample &member = group.members[i];
        if (member.name == QLatin1String("sleep") && member.ppid == group.leader.pid)
            pids.push_back(member.pid);
    }
    return pids;
}

// Two members are the leader and at least one helper. The groups are fetched anew on each test,
// since the model changes during the wait.
bool waitForGroup(const AppModel &model, std::int32_t pid)
{
    return waitUntil(patience, [&] {
        const ProcessGroup *found = group(model.groups(), pid);
        return found && found->members.size() >= 2;
    });
}

// Gives the probe's pid once it and a helper are in the model. Each failing stage counts as one
// failure and gives none. The probe is adopted before the wait, so cleanUp() can end it even if
// its helper never appears.
std::optional<std::int32_t> launch(const AppModel &model, const QString &probe, const QString &mode, bool activate)
{
    const Workspace::OpenResult opened = Workspace::shared().launchApplication({probe, mode}, activate);
    if (!opened.ok() || opened.pid < 1 || !adopt(opened.pid)) {
        fail(QStringLiteral("launch probe (%1)").arg(mode));
        return std::nullopt;
    }
    if (!waitForGroup(model, opened.pid)) {
        fail(QStringLiteral("probe (%1) appears with its helper").arg(mode));
        return std::nullopt;
    }
    if (const ProcessGroup *found = group(model.groups(), opened.pid)) {
        for (std::int32_t helper : helperPids(*found))
            adopt(helper);
    }
    return opened.pid;
}

// Widens each selected leader to its whole group, since an action on a group reaches its members
// too. If 100 leads 100 and 101 but only 100 is adopted, the run ends here. A pid that leads no
// group stands for itself.
void guardSelection(const std::vector<ProcessGroup> &groups, const std::vector<std::int32_t> &selected)
{
    std::vector<std::int32_t> members;
    for (std::int32_t pid : selected) {
        if (const ProcessGroup *found = group(groups, pid)) {
            for (const ProcSample &member : found->members)
                members.push_back(member.pid);
        } else {
            members.push_back(pid);
        }
    }
    // all_of() is true for an empty range, so an empty selection has to be ruled out separately.
    const bool ours = !selected.empty() && std::all_of(members.begin(), members.end(), isOurs);
    if (ours)
        return;
    print(QStringLiteral("ABORT: selection %1 (members %2) isn't the probe's")
              .arg(listText(selected), listText(members)));
    cleanUp();
    // _Exit() runs no destructors or exit handlers and needn't flush streams, so they are flushed
    // by hand. Code 3 sets an abort apart from the 0 and 1 of summary().
    std::fflush(nullptr);
    std::_Exit(3);
}

// Opens the context menu of the first selected row and triggers the entry with this title. It
// fails without a selection or a menu, and when the entry is absent or disabled; the last two also
// print the titles found. Submenus aren't searched.
bool menuPick(GridTableController &grid, const QString &title)
{
    const QModelIndexList rows = grid.outline() ? grid.outline()->selectionModel()->selectedRows() : QModelIndexList();
    std::unique_ptr<QMenu> menu = rows.isEmpty() ? nullptr : grid.contextMenu(rows.front());
    if (!menu)
        return false;
    QStringList titles;
    QAction *picked = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // What the user reads: no mnemonic marker, no shortcut text after the tab.
        QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        // A doubled ampersand stands for a literal one, so it is parked as a control character
        // while the single ones go: "Save && &Quit" becomes "Save & Quit".
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        titles << text;
        // The first match wins, but the loop goes on so that titles is complete for the message
        // below.
        if (!picked && text == title)
            picked = action;
    }
    if (picked && picked->isEnabled()) {
        picked->trigger();
        return true;
    }
    print(QStringLiteral("  menu has: ") + listText(titles));
    return false;
}

// Kills the adopted processes that still run and still have a probe's path. SIGKILL also ends a
// probe that is stopped. The entries stay in the list, so a later spin() can reap the zombies.
void cleanUp()
{
    for (const OwnedPid &owned : state().ours) {
        const std::optional<ProcFact> fact = facts(owned.pid);
        if (!fact || fact->state == 'Z' || fact->state == 'X' || !isProbeCommand(fact->command))
            continue;
        // The handle opens only the process that started when ours did: a reused pid is someone else's.
        const ProcessHandle handle = ProcessHandle::open(owned.pid, owned.start);
        // The facts were read before the handle was opened, so their start is compared as well;
        // 0.1 s allows for rounding in the conversion from ticks.
        if (handle.isValid() && std::abs(fact->start - owned.start) < 0.1)
            handle.signal(SIGKILL);
    }
}

// Cleans up whatever the result, after the count has been taken and printed. The value is meant as
// the exit code: 0 when nothing failed, otherwise 1.
int summary()
{
    const int count = failures();
    print(count == 0 ? QStringLiteral("ALL PASS") : QStringLiteral("%1 FAILED").arg(count));
    cleanUp();
    return count == 0 ? 0 : 1;
}

} // namespace corvint::Drive
