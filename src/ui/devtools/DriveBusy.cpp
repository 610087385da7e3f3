/*
 * Drives a busy probe app through Efficiency Mode from every place the window offers it and checks
 * the effect on the real process. busyRun() launches the probe and hands its pid to five parts
 * that must run in order: each relies on the mode, page and selection the one before it left, and
 * the last one ends the probe. A part triggers an action through the toolbar or a menu, then waits
 * for two kinds of evidence: what the window shows, and what the kernel says of priority and
 * thread states. The selection is guarded before actions on it, so that a run ends rather than
 * touch a process the driver doesn't own.
 */
#include "ui/devtools/Drive.h"

#include "core/ProcessGroup.h"
#include "core/SpeedLimiter.h"
#include "model/AppModel.h"
#include "platform/BackgroundPriority.h"
#include "platform/ChildProcess.h"
#include "platform/LibProc.h"
#include "platform/ProcessHandle.h"
#include "platform/Workspace.h"
#include "ui/pages/DetailsPage.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/table/GridTableController.h"

#include <QStringList>

#include <algorithm>
#include <any>
#include <charconv>
#include <csignal>
#include <sched.h>

namespace corvint::Drive {

namespace {

// The form in which the model remembers the app: efficientKeys() is searched for this key, while
// running apps are matched by the bare bundle ID below.
const QString kKey = QStringLiteral("app:com.brackenloft.pellmark");
const QString kBundleID = QStringLiteral("com.brackenloft.pellmark");

// The cores the probe's group keeps busy; `missing` when it has no group.
double share(const Scene &scene, std::int32_t pid, double missing)
{
    // Callers choose `missing` so that a vanished group can't pass: a wait for more than 0 gives
    // 0, a wait for less than 0.4 gives 1. With a CPU value of 0.125 on 8 cores the result is 1,
    // one full core.
    const ProcessGroup *found = group(scene.model.groups(), pid);
    return found ? found->cpu() * scene.cores : missing;
}

// The shortest text that reads back as the same double, at most 24 characters, so the buffer can't
// overflow. to_chars writes no terminating null, hence the explicit length.
QString perCore(double value)
{
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return QStringLiteral("per core ") + QString::fromLatin1(text, int(written.ptr - text));
}

// Two decimals, for the progress lines that are printed on success too.
QString perCoreFixed(double value)
{
    return QStringLiteral("per core ") + QString::asprintf("%.2f", value);
}

// Efficiency Mode's background priority on the main thread: the idle I/O class under SCHED_BATCH.
bool atBackground(std::int32_t pid)
{
    // A process whose state can't be read counts as not being at background priority.
    const std::optional<BackgroundPriority::ThreadState> state = BackgroundPriority::threadState(pid);
    // The I/O priority carries its class above the shift and a level below it; only the class is
    // compared. Both halves must hold, as either alone is not the mode's priority.
    return state && (state->ioPriority >> BackgroundPriority::ioClassShift) == BackgroundPriority::ioClassIdle &&
           state->policy == SCHED_BATCH;
}

// The policy, then the I/O class. SCHED_BATCH is 3 on Linux, so a process in the mode starts with
// "pri 3/"; a bare "pri " means there was no state to read.
QString priorityText(std::int32_t pid)
{
    const std::optional<BackgroundPriority::ThreadState> state = BackgroundPriority::threadState(pid);
    if (!state)
        return QStringLiteral("pri ");
    return QStringLiteral("pri %1/%2").arg(state->policy).arg(state->ioPriority >> BackgroundPriority::ioClassShift);
}

// The set is ordered, so the same keys give the same text in each run.
QString keysText(const std::set<QString> &keys)
{
    QStringList list(keys.begin(), keys.end());
    return listText(list);
}

// What the probe does over two seconds, read every 50 ms: how many reads found a thread of it running or waiting to
// run, and how many found it stopped. Unlike the share of a core it gets, this doesn't depend on what else the machine
// runs: busy and free, a thread of it always wants to run; held by a limiter, it is stopped much of the time.
struct Conduct {
    // Doubles as the loop counter of observe(), so it is the true number of reads at any moment.
    int reads = 0;
    int wanting = 0;
    int stopped = 0;

    // Strict on purpose: 40 of 40 reads wanting and none stopped passes, 39 of 40 does not. A
    // process that is gone has no threads, so it never counts as wanting.
    bool busyAndFree() const { return stopped == 0 && wanting == reads; }
    QString text() const
    {
        return QStringLiteral("wants to run at %1 of %2 reads, stopped at %3").arg(wanting).arg(reads).arg(stopped);
    }
};

// Takes 40 reads with 0.05 s of event loop after each, two seconds in all. Spinning instead of
// sleeping keeps the app itself at work between the reads.
Conduct observe(std::int32_t pid)
{
    Conduct seen;
    for (; seen.reads < 40; ++seen.reads) {
        const std::vector<char> states = threadStates(pid);
        // One thread in 'R' is enough, and a read counts once however many threads are.
        if (std::find(states.begin(), states.end(), 'R') != states.end())
            ++seen.wanting;
        // Read separately from the thread states, so one pass can count as both wanting and
        // stopped when the process changes in between.
        if (stopped(pid))
            ++seen.stopped;
        spin(0.05);
    }
    return seen;
}

// Runs free again: waits for a stretch in which it is never stopped and always wants to run.
bool runsFree(std::int32_t pid, Conduct &seen)
{
    // Each test is a whole two-second stretch, so one bad read costs the stretch and not the
    // check, and the wait can outlast its deadline by a few seconds. `seen` keeps the last stretch
    // for the failure's detail.
    return waitUntil(patience, [&] { return (seen = observe(pid)).busyAndFree(); });
}

bool nameHasLeaf(const Scene &scene)
{
    // Any trailing symbol in the name cell counts as the leaf; without a selected row the answer
    // is false.
    const GridNode::Ptr node = selectedNode(scene.page);
    const GridTableController &grid = scene.page.grid();
    return node && grid.cell(*node, QStringLiteral("name")).trailingSymbol.has_value();
}

// Switches the mode on from the toolbar. Leaves the probe selected and in the mode, which partB()
// builds on.
void partA(Scene &scene, std::int32_t pid, const std::vector<std::int32_t> &helpers)
{
    // How much of a core it gets depends on what else the machine runs; that it always wants one does not.
    Conduct free;
    check(QStringLiteral("busy probe always wants a processor"), runsFree(pid, free), [&] { return free.text(); });
    // Holds the last share the wait read, so the detail and the "free" line report the very value
    // that decided the check.
    double seen = 0;
    check(QStringLiteral("the table shows it using the processor"),
          waitUntil(patience, [&] { return (seen = share(scene, pid, 0)) > 0; }), [&] { return perCore(seen); });
    print(QStringLiteral("  free ") + perCoreFixed(seen));
    check(QStringLiteral("select busy probe"), select(scene.page, scene.model, pid));
    // The button acts on whatever is selected; the guard ends the whole run when that is nothing
    // or holds a process that isn't ours.
    scene.guard();
    check(QStringLiteral("toolbar Efficiency Mode on"), press(scene.controller, QStringLiteral("efficiency")));
    check(QStringLiteral("toast confirms Efficiency Mode"),
          waitUntil(patience,
                    [&] {
                        return scene.model.banner() &&
                               scene.model.banner()->contains(QStringLiteral("is in Efficiency Mode"));
                    }),
          [&] { return scene.bannerText(); });
    check(QStringLiteral("leader runs at background priority"), waitUntil(patience, [&] { return atBackground(pid); }),
          [&] { return priorityText(pid); });
    // all_of is true of an empty list; launch() has waited for a helper, so there should be one to
    // test.
    check(QStringLiteral("helpers run at background priority"),
          waitUntil(patience, [&] { return std::all_of(helpers.begin(), helpers.end(), atBackground); }));
    // A missing group reads as 1, above the limit, so the probe's disappearance can't pass for
    // throttling. The limit of 0.4 leaves room above the quarter: 0.39 passes, 0.4 doesn't.
    double throttled = 1;
    check(QStringLiteral("its CPU drops to about a quarter of a core"),
          waitUntil(patience, [&] { return (throttled = share(scene, pid, 1)) < 0.4; }),
          [&] { return perCoreFixed(throttled); });
    print(QStringLiteral("  throttled ") + perCoreFixed(throttled));
    // A low share could also come from a crowded machine; reads that find the probe stopped show
    // that it is being held.
    const Conduct held = observe(pid);
    check(QStringLiteral("held: stopped part of the time"), held.stopped > 0, [&] { return held.text(); });
    check(QStringLiteral("toolbar Efficiency button shows on"), waitUntil(patience, [&] { return scene.buttonOn(); }));
    check(QStringLiteral("name shows the leaf"), waitUntil(patience, [&] { return nameHasLeaf(scene); }));
    // The limiter stops the probe again and again, so its state letter is at times that of a
    // suspended app. The status must still name the mode.
    check(QStringLiteral("not mistaken for suspended"),
          waitUntil(patience, [&] { return scene.status() == QLatin1String("Efficiency Mode"); }),
          [&] { return scene.status(); });
    check(QStringLiteral("remembered for next time"), scene.model.efficientKeys().count(kKey) > 0,
          [&] { return keysText(scene.model.efficientKeys()); });
}

// Suspends and resumes the probe while the mode is on, then switches the mode off from the context
// menu. Needs the probe selected and in the mode, as partA() leaves it.
void partB(Scene &scene, std::int32_t pid)
{
    GridTableController &grid = scene.page.grid();
    scene.guard();
    check(QStringLiteral("context menu Suspend\u2026"), menuPick(grid, QStringLiteral("Suspend\u2026")));
    // The window's alerts are recorded, not shown, so the question can be looked up by its text
    // after the pick has returned.
    check(QStringLiteral("Suspend asked first"), scene.alerts().contains(QStringLiteral("confirm: Suspend Pellmark?")),
          [&] { return listText(scene.alerts()); });
    // Once stopped, it stays so: the limiter's cycles must not run it.
    bool always = waitUntil(patience, [&] { return stopped(pid); });
    // Replaced only at the first lapse, so a failure shows the letter seen just after it and not a
    // later one.
    QString state = stateText(pid);
    // Ten looks 0.2 s apart, two seconds in all. The loop is skipped when the probe never stopped
    // and ends at the first look that finds it running.
    for (int round = 0; round < 10 && always; ++round) {
        spin(0.2);
        if (!stopped(pid)) {
            always = false;
            state = stateText(pid);
        }
    }
    check(QStringLiteral("suspended app stays stopped under Efficiency Mode"), always, [&] { return state; });
    check(QStringLiteral("status reads Suspended"),
          waitUntil(patience, [&] { return scene.status() == QLatin1String("Suspended"); }),
          [&] { return scene.status(); });
    scene.guard();
    check(QStringLiteral("toolbar offers Resume"),
          waitUntil(patience, [&] { return scene.buttonTitle() == QLatin1String("Resume"); }),
          [&] { return scene.buttonTitle(); });
    // The same button carries Resume while the app is suspended, which is why its title is checked
    // before it is pressed.
    check(QStringLiteral("toolbar Resume"), press(scene.controller, QStringLiteral("efficiency")));
    // One read that isn't stopped is enough here. The mode is still on and goes on stopping the
    // probe at times, so runsFree() would not hold yet.
    check(QStringLiteral("Resume runs it again"), waitUntil(patience, [&] { return !stopped(pid); }),
          [&] { return stateText(pid); });
    check(QStringLiteral("status no longer Suspended"),
          waitUntil(patience, [&] { return scene.status() == QLatin1String("Efficiency Mode"); }),
          [&] { return scene.status(); });
    scene.guard();
    // The item switches the mode over; it is on here, so this pick turns it off.
    check(QStringLiteral("context menu Efficiency Mode off"), menuPick(grid, QStringLiteral("Efficiency Mode")));
    check(QStringLiteral("back to normal priority"), waitUntil(patience, [&] { return !atBackground(pid); }),
          [&] { return priorityText(pid); });
    Conduct free;
    // Normal priority alone doesn't show that the stopping has ended; a full stretch without a
    // stop does.
    check(QStringLiteral("full speed again"), runsFree(pid, free), [&] { return free.text(); });
    check(QStringLiteral("no longer remembered"), scene.model.efficientKeys().count(kKey) == 0);
    check(QStringLiteral("status clears"), waitUntil(patience, [&] { return scene.status().isEmpty(); }),
          [&] { return scene.status(); });
}

// The All Processes page when the window has one.
DetailsPage *detailsPage(Scene &scene)
{
    // Null when the page in that place is of another type; callers then print a "skipped" line
    // instead of a failure.
    return dynamic_cast<DetailsPage *>(&scene.controller.container().page(Page::details));
}

// The form guardSelection() takes. Scene::guard() looks at the Processes page only, so this page's
// selection has to be passed by hand.
std::vector<std::int32_t> selectedProcessPids(const DetailsPage &details)
{
    std::vector<std::int32_t> pids;
    for (const ProcSample &process : details.selectedProcesses())
        pids.push_back(process.pid);
    return pids;
}

// The pid of the first selected row's process on the All Processes page.
std::optional<std::int32_t> firstSelectedPid(const DetailsPage &details)
{
    // Kept in a local so that the test for empty and the first element come from the same list.
    const std::vector<ProcSample> processes = details.selectedProcesses();
    return processes.empty() ? std::nullopt : std::optional<std::int32_t>(processes.front().pid);
}

// Switches the mode on at one page and off at the other, in both directions, to show that the two
// share one state. Starts with the mode off and the probe selected on Processes, and ends the same
// way.
void partC(Scene &scene, DetailsPage &details, std::int32_t pid, const std::vector<std::int32_t> &helpers)
{
    scene.guard();
    check(QStringLiteral("Processes Efficiency Mode on again"), press(scene.controller, QStringLiteral("efficiency")));
    check(QStringLiteral("background priority again"), waitUntil(patience, [&] { return atBackground(pid); }),
          [&] { return priorityText(pid); });

    scene.model.show(Page::details);
    // Gives the page just shown time to fill before a row is selected in it.
    spin(0.6);
    // Rows here are found by the pid in decimal, unlike the Processes page, where select() looks
    // for the group.
    details.grid().select(QString::number(pid));
    guardSelection(scene.model.groups(), selectedProcessPids(details));
    check(QStringLiteral("All Processes shows it on"), waitUntil(patience, [&] { return scene.buttonOn(); }));
    check(QStringLiteral("All Processes Efficiency Mode off"), press(scene.controller, QStringLiteral("efficiency")));
    check(QStringLiteral("off from All Processes: normal priority"),
          waitUntil(patience, [&] { return !atBackground(pid); }), [&] { return priorityText(pid); });
    // Only the leader was selected, yet the whole group must be released.
    check(QStringLiteral("off from All Processes: helpers too"),
          waitUntil(patience, [&] { return std::none_of(helpers.begin(), helpers.end(), atBackground); }));
    Conduct free;
    check(QStringLiteral("off from All Processes: full speed"), runsFree(pid, free), [&] { return free.text(); });
    check(QStringLiteral("off from All Processes: forgotten"), scene.model.efficientKeys().count(kKey) == 0,
          [&] { return keysText(scene.model.efficientKeys()); });
    check(QStringLiteral("All Processes shows it off"), waitUntil(patience, [&] { return !scene.buttonOn(); }));
    guardSelection(scene.model.groups(), selectedProcessPids(details));
    check(QStringLiteral("All Processes Efficiency Mode on"), press(scene.controller, QStringLiteral("efficiency")));
    check(QStringLiteral("its process at background priority"), waitUntil(patience, [&] { return atBackground(pid); }),
          [&] { return priorityText(pid); });

    scene.model.show(Page::processes);
    spin(0.6);
    // The result needs no check: when nothing gets selected, the guard on the next line ends the
    // run.
    select(scene.page, scene.model, pid);
    scene.guard();
    check(QStringLiteral("Processes shows it on"), waitUntil(patience, [&] { return scene.buttonOn(); }));
    check(QStringLiteral("Processes Efficiency Mode off"), press(scene.controller, QStringLiteral("efficiency")));
    check(QStringLiteral("off from Processes: normal priority"),
          waitUntil(patience, [&] { return !atBackground(pid); }), [&] { return priorityText(pid); });
    // The limiter inside this process must have dropped the pid, whatever the row says.
    check(QStringLiteral("off from Processes: speed limit lifted"),
          waitUntil(patience, [&] { return SpeedLimiter::shared().pids().count(pid) == 0; }));
    check(QStringLiteral("off from Processes: status clears"),
          waitUntil(patience, [&] { return scene.status().isEmpty(); }), [&] { return scene.status(); });
    check(QStringLiteral("Processes shows it off"), waitUntil(patience, [&] { return !scene.buttonOn(); }));
}

// The watchdog a limiter started: its child running our executable with the watchdog flag.
std::optional<OwnedPid> watchdogOf(std::int32_t limiter)
{
    const QString flag = QString::fromLatin1(SpeedLimiter::watchdogFlag.data(), int(SpeedLimiter::watchdogFlag.size()));
    for (const LibProc::Kinfo &process : LibProc::allProcesses()) {
        // Tested first, so that arguments and paths are read for the limiter's own children only.
        if (process.ppid != limiter)
            continue;
        const std::optional<QStringList> arguments = LibProc::arguments(process.pid);
        // Argument 0 is the program, so the flag is at 1, and the size test keeps at(1) in range.
        // The executable must match as well: the flag alone could be on another program's command
        // line.
        if (arguments && arguments->size() >= 2 && arguments->at(1) == flag &&
            LibProc::path(process.pid) == std::optional<QString>(SpeedLimiter::ownExecutable()))
            return OwnedPid{process.pid, process.start};
    }
    return std::nullopt;
}

// Runs our own executable as a separate limiter on the probe, then kills it to see that its
// watchdog lets the probe go. Needs the mode off, or the slowing would prove nothing.
void partD(Scene &scene, std::int32_t pid)
{
    ChildProcess limiter;
    const bool started = limiter.start(
        SpeedLimiter::ownExecutable(), {QStringLiteral("--dev"), QStringLiteral("limit"), QString::number(pid)},
        ChildProcess::Options{ChildProcess::Input::null, ChildProcess::Output::null, ChildProcess::Errors::null});
    // As in partA(), a missing group reads as 1 and can't pass.
    double limited = 1;
    check(QStringLiteral("an outside limiter slows it too"),
          waitUntil(patience, [&] { return (limited = share(scene, pid, 1)) < 0.45; }),
          [&] { return perCore(limited); });
    print(QStringLiteral("  limiter ") + perCoreFixed(limited));
    const Conduct held = observe(pid);
    check(QStringLiteral("held by the limiter: stopped part of the time"), held.stopped > 0,
          [&] { return held.text(); });
    std::optional<OwnedPid> watchdog;
    if (started) {
        // Must come before the kill: the watchdog is found by its parent's pid, and it gets
        // another parent once the limiter dies.
        watchdog = watchdogOf(limiter.pid());
        // It comes back to us when the limiter dies; ours to reap.
        if (watchdog)
            adopt(watchdog->pid);
        // SIGKILL can't be caught, so the limiter has no chance to set the probe running itself;
        // that is left to the watchdog.
        limiter.signal(SIGKILL);
        limiter.waitForExit(std::chrono::seconds(2));
    }
    Conduct free;
    check(QStringLiteral("watchdog frees it when the limiter dies"), runsFree(pid, free), [&] { return free.text(); });
    // Its input closed with the limiter, so it should have gone by itself; only that very process is ended.
    if (watchdog) {
        // The start time goes with the pid, so a later process that was given the same number is
        // left alone.
        const ProcessHandle handle = ProcessHandle::open(watchdog->pid, watchdog->start);
        if (handle.isValid() && !handle.hasExited())
            handle.signal(SIGTERM);
    }
}

// Covers search, Go to Details, Restart and Force Quit. Comes last because Restart ends the pid
// the other parts work on; from there on the steps use the new one.
void partE(Scene &scene, std::int32_t pid)
{
    GridTableController &grid = scene.page.grid();
    scene.page.searchChanged(QStringLiteral("pellmark"));
    QStringList ids;
    for (const GridNode::Ptr &node : flatten(grid.roots())) {
        // Sections and ids with a slash are left out, so that only the top rows are counted.
        if (node->kind == GridNode::Kind::row && !node->id.contains(QLatin1Char('/')))
            ids << node->id;
    }
    check(QStringLiteral("search narrows the list to the probe"), ids.size() == 1, [&] { return listText(ids); });
    // The full list has to be back before the menu and the later selections are used.
    scene.page.searchChanged(QString());
    if (DetailsPage *details = detailsPage(scene)) {
        check(QStringLiteral("context menu Go to Details"), menuPick(grid, QStringLiteral("Go to Details")));
        // Read right after the pick, without a wait: the page and its selection must have changed
        // by the time the item's action returns.
        const std::optional<std::int32_t> shown = firstSelectedPid(*details);
        check(QStringLiteral("All Processes opens with the process selected"),
              scene.model.page() == Page::details && shown == std::optional<std::int32_t>(pid), [&] {
                  return QStringLiteral("page %1 pid %2")
                      .arg(rawValue(scene.model.page()),
                           shown ? QStringLiteral("Optional(%1)").arg(*shown) : QStringLiteral("nil"));
              });
    } else {
        print(QStringLiteral("skipped: Go to Details: the window has no All Processes page"));
    }

    scene.model.show(Page::processes);
    spin(0.6);
    select(scene.page, scene.model, pid);
    scene.guard();
    check(QStringLiteral("context menu Restart"), menuPick(grid, QStringLiteral("Restart")));
    std::optional<std::int32_t> reopened;
    const bool restarted = waitUntil(patience, [&] {
        // Starts each test afresh, so that a pid found earlier and gone since isn't kept.
        reopened.reset();
        for (const AppInfo &app : Workspace::shared().runningApps()) {
            // The old process has the same bundle ID, so it is ruled out by pid.
            if (app.bundleID == std::optional<QString>(kBundleID) && app.pid != pid && alive(app.pid)) {
                reopened = app.pid;
                break;
            }
        }
        return reopened && !alive(pid);
    });
    check(QStringLiteral("Restart quits and reopens the app"), restarted);
    if (!reopened)
        return;
    const std::int32_t again = *reopened;
    // Restart made a process the driver didn't start. Until it and its helpers are adopted, the
    // guard would end the run and cleanUp() would leave them running.
    adopt(again);
    const std::optional<AppInfo> app = Workspace::shared().app(again);
    // The probe was launched without being activated, and Restart must not bring it to the front
    // either.
    check(QStringLiteral("reopened app stays in the background"), app && !app->isActive);
    waitForGroup(scene.model, again);
    if (const ProcessGroup *found = group(scene.model.groups(), again)) {
        for (std::int32_t helper : helperPids(*found))
            adopt(helper);
    }
    check(QStringLiteral("select reopened probe"), select(scene.page, scene.model, again));
    scene.guard();
    check(QStringLiteral("context menu Force Quit"), menuPick(grid, QStringLiteral("Force Quit")));
    // alive() is false for a zombie, so the check doesn't depend on who reaps the process.
    check(QStringLiteral("Force Quit ends it at once"), waitUntil(patience, [&] { return !alive(again); }));
}

} // namespace

// Parts A to D work on the same pid and partE() replaces it, so partE() has to stay last. When the
// launch fails, its FAIL line is already printed and nothing else runs.
void busyRun(Scene &scene)
{
    const std::optional<std::int32_t> pid = launch(scene.model, scene.probe, QStringLiteral("busy"), false);
    if (!pid)
        return;
    const ProcessGroup *found = group(scene.model.groups(), *pid);
    // Taken once, from the snapshot in which launch() found the group; parts A and C compare these
    // same helpers.
    const std::vector<std::int32_t> helpers = found ? helperPids(*found) : std::vector<std::int32_t>{};
    partA(scene, *pid, helpers);
    partB(scene, *pid);
    if (DetailsPage *details = detailsPage(scene))
        partC(scene, *details, *pid, helpers);
    else
        print(QStringLiteral("skipped: Efficiency Mode from All Processes: the window has no All Processes page"));
    partD(scene, *pid);
    partE(scene, *pid);
}

} // namespace corvint::Drive
