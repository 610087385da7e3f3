/*
 * Drives the ways AppModel ends, force-quits, suspends and restarts processes, with fakes in place
 * of the dialogs, timers, sampler, throttle and process actions. A test first sets what the fakes
 * will answer, then calls the model, then reads the action log, the dialogs shown, the toast and
 * the recorded quit requests. Model timers move only through timers->advance(), so delays are
 * checked to the millisecond. Ending with an administrator's rights runs on another thread, and
 * those tests call settle() before they look at the outcome.
 */
#include "support/ModelFixture.h"

#include "core/ProcessActions.h"
#include "platform/ProcessHandle.h"
#include "support/FakePkexec.h"
#include "support/Processes.h"

#include <QFileInfo>
#include <csignal>

#include <atomic>
#include <future>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// The start time is derived from the pid, so two calls with the same pid describe the same
// process: 603 starts at 1700000603 each time. Any user but "me" gets 0 instead of 1000 and loses
// the flag for the user's own processes, "bob" just as "root".
ProcSample proc(std::int32_t pid, const QString &name, const QString &user = "me")
{
    const bool mine = user == "me";
    return ProcSample(pid, 1, mine ? 1000 : 0, user, name, "/usr/bin/" + name, pid, 1.7e9 + pid, false, mine, true);
}

// App 100 with a helper 101 as its child. The leader and the first member are separate copies of
// the same process, so a test that changes the status of one has to change the other too.
ProcessGroup appGroup(AppInfo::Kind kind = AppInfo::Kind::regular)
{
    AppInfo info;
    info.pid = 100;
    info.name = kind == AppInfo::Kind::regular ? "Editor" : "Tray";
    info.kind = kind;
    ProcSample helper = proc(101, "editor-helper");
    helper.ppid = 100;
    return ProcessGroup("app:100", ProcessSection::apps, info.name, proc(100, "editor"), info,
                        {proc(100, "editor"), helper});
}

// No AppInfo is passed, so there is nothing to ask to quit and the model has to signal the process
// itself.
ProcessGroup plainGroup()
{
    return ProcessGroup("proc:400", ProcessSection::background, "indexer", proc(400, "indexer"),
                        {proc(400, "indexer")});
}

struct Actions : ModelFixture {
    // Built anew for each test. The reference dangles once model.reset() has run, so the table
    // tests below use the model that makeModel() returns to them.
    AppModel &m = makeModel();

    QString toastText() const { return model->toast() ? model->toast()->text : QString(); }
    int refreshes() const
    {
        return int(std::count_if(sampler->calls.begin(), sampler->calls.end(),
                                 [](const FakeSampler::Call &c) { return c.kind == FakeSampler::Call::refreshNow; }));
    }
    // Tells the fake that this very process still holds its pid. A pid without an entry in running
    // counts as ended, which is why many tests leave this out.
    void stillRunning(const ProcSample &p, bool asApp = false)
    {
        actions->running[p.pid] = p.startTime;
        if (asApp)
            actions->runningApps.insert(p.pid);
    }
};

} // namespace

TEST_F(Actions, endTaskAsksTheAppToQuitAndTakesAnEarlySample)
{
    m.endTask(appGroup());

    EXPECT_EQ(actions->log, QStringList{"quit 100"});
    // The request is kept under the pid with the time it was made; a later End looks here to
    // decide whether to force.
    EXPECT_EQ(m.quitRequests(), (std::map<std::int32_t, Date>{{100, clock.wall()}}));
    EXPECT_EQ(toastText(), "Asked Editor to quit.");
    EXPECT_EQ(m.toast()->symbol, "info.circle.fill");

    // The early sample is due 400 ms after the request, and the two steps pin that limit from both
    // sides.
    timers->advance(399ms);
    EXPECT_EQ(refreshes(), 0);
    timers->advance(1ms);
    EXPECT_EQ(refreshes(), 1);

    // It quit in time: nothing more.
    timers->advance(1100ms);
    EXPECT_EQ(actions->log, QStringList{"quit 100"});
    EXPECT_EQ(toastText(), "Asked Editor to quit.");
    // Now 5 s after the request, by when an ordinary toast has gone.
    timers->advance(3500ms);
    EXPECT_FALSE(m.toast());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Actions, anAppStillOpenAfterEndTaskIsOfferedAForceQuit)
{
    struct Case {
        const char *what;
        AppInfo::Kind kind;
        // False gives pid 100 a different start time, as if the app had quit and its pid had been
        // used again.
        bool sameProcess;
        QStringList log;
    };
    for (const Case &c : {
             Case{"a regular app is brought forward", AppInfo::Kind::regular, true, {"quit 100", "switchTo 100"}},
             Case{"an accessory app is not", AppInfo::Kind::accessory, true, {"quit 100"}},
             Case{"a later process with its pid is not the app", AppInfo::Kind::regular, false, {"quit 100"}},
         }) {
        // The old model goes before a new one is made. Each case expects a log that holds its own
        // actions only, so the fakes must start empty as well.
        model.reset();
        AppModel &fresh = makeModel();
        const ProcessGroup group = appGroup(c.kind);
        stillRunning(group.leader, true);
        if (!c.sameProcess)
            actions->running[100] += 30;

        fresh.endTask(group);
        // The model looks again 1.5 s after the request. One millisecond earlier nothing but the
        // request may be in the log.
        timers->advance(1499ms);
        EXPECT_EQ(actions->log, QStringList{"quit 100"}) << c.what;
        timers->advance(1ms);
        EXPECT_EQ(actions->log, c.log) << c.what;
        if (!c.sameProcess) {
            EXPECT_EQ(toastText(), "Asked Editor to quit.") << c.what;
            continue;
        }
        ASSERT_TRUE(fresh.toast()) << c.what;
        EXPECT_EQ(toastText(), group.app->name + " is still open. It may be asking about unsaved changes.");
        EXPECT_EQ(fresh.toast()->symbol, "exclamationmark.circle.fill");
        EXPECT_EQ(fresh.toast()->actionTitle, "Force Quit");
        // An ordinary toast would be gone by now; this one carries an action and stays longer.
        timers->advance(9999ms);
        EXPECT_TRUE(fresh.toast()) << c.what << ": shown for 10 s";

        // The offer force-quits the group as it was.
        if (c.kind == AppInfo::Kind::regular)
            dialogs->answers = {true};
        // Running the action puts up a new toast in place of the one that holds it, so the action
        // must be called from a copy.
        const Toast offer = *fresh.toast(); // the toast view's copy
        offer.action();
        // Skips what was logged before the offer was taken. An accessory app is force-quit without
        // a question, so only the regular one has an answer waiting.
        EXPECT_EQ(actions->log.mid(c.log.size()), (QStringList{"end 100 force", "end 101 force"})) << c.what;
        EXPECT_EQ(toastText(), "Force quit " + group.app->name + ".");
    }
}

// Two ways to the same question: the pid is already among the quit requests, or the app is not
// responding. In the second the app gets no polite request first, so cancelling leaves the log
// empty.
TEST_F(Actions, aSecondEndTaskOrAHungAppGoesStraightToForceQuit)
{
    struct Case {
        const char *what;
        bool hung;
        bool confirmed;
        QStringList log;
    };
    for (const Case &c : {
             Case{"asked a second time", false, true, {"quit 100", "end 100 force", "end 101 force"}},
             Case{"not answering, cancelled", true, false, {}},
         }) {
        model.reset();
        AppModel &fresh = makeModel();
        ProcessGroup group = appGroup();
        if (c.hung)
            group.leader.status = group.members[0].status = ProcStatus::notResponding;
        else
            fresh.endTask(group);
        // Set only now, because the first endTask() asks nothing.
        dialogs->answers = {c.confirmed};

        fresh.endTask(group);

        ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs->shown[0].title, "Force quit Editor?");
        EXPECT_EQ(dialogs->shown[0].text, "You'll lose any unsaved changes in Editor.");
        EXPECT_EQ(dialogs->shown[0].button, "Force Quit");
        EXPECT_TRUE(dialogs->shown[0].destructive);
        EXPECT_EQ(actions->log, c.log) << c.what;
    }
}

// A stopped process can't act on a request until it is continued, so the resume has to stand
// before the quit in the log. Only member 101 is stopped, and resuming also takes it out of the
// user's suspended set.
TEST_F(Actions, suspendedMembersAreResumedBeforeThePoliteRequest)
{
    ProcessGroup group = appGroup();
    group.members[1].status = ProcStatus::suspended;
    test::AppModelAccess::userSuspended(m) = {101};

    m.endTask(group);

    EXPECT_EQ(actions->log, (QStringList{"resume 101", "quit 100"}));
    EXPECT_TRUE(m.suspendedByUser().empty());
}

TEST_F(Actions, forceQuitReportsTheLeadersOutcome)
{
    struct Case {
        const char *what;
        AppInfo::Kind kind;
        std::optional<ActionError> leader;
        QString toast;
        QString alert;
    };
    for (const Case &c : {
             Case{"an accessory app, not asked", AppInfo::Kind::accessory, std::nullopt, "Force quit Tray.", ""},
             Case{"already gone", AppInfo::Kind::accessory, ActionError::notFound(), "Force quit Tray.", ""},
             Case{"refused", AppInfo::Kind::regular, ActionError::failed("Operation not permitted"), "",
                  "Couldn't force quit Editor"},
         }) {
        model.reset();
        AppModel &fresh = makeModel();
        // Without an entry in endResults the fake reports success.
        if (c.leader)
            actions->endResults.emplace(100, *c.leader);
        // The helper fails in every case and no case mentions it: only the leader's result chooses
        // between toast and alert. A leader that is already gone counts as success, since that is
        // what was wanted.
        actions->endResults.emplace(101, ActionError::failed("ignored"));
        if (c.kind == AppInfo::Kind::regular)
            dialogs->answers = {true};

        fresh.forceQuit(appGroup(c.kind));

        EXPECT_EQ(actions->log, (QStringList{"end 100 force", "end 101 force"})) << c.what;
        EXPECT_EQ(toastText(), c.toast) << c.what;
        // The question put for a regular app is in the same list, so alerts are counted by kind.
        const auto alerts = std::count_if(dialogs->shown.begin(), dialogs->shown.end(),
                                          [](const FakeDialogs::Shown &s) { return s.kind == "inform"; });
        EXPECT_EQ(alerts, c.alert.isEmpty() ? 0 : 1) << c.what;
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(dialogs->shown.back().title, c.alert);
            EXPECT_EQ(dialogs->shown.back().text, "Operation not permitted");
        }
        EXPECT_TRUE(fresh.quitRequests().empty()) << "force quit neither reads nor sets the requests";
        timers->advance(400ms);
        EXPECT_EQ(refreshes(), 1) << c.what;
    }
}

// The first call records pid 400, and that record makes the second one forceful. The process is
// the user's own, so neither call asks a question.
TEST_F(Actions, endTaskOnAGroupWithoutAnAppEndsPolitelyThenByForce)
{
    m.endTask(plainGroup());
    EXPECT_EQ(actions->log, QStringList{"end 400 polite"});
    EXPECT_EQ(toastText(), "Ended indexer. If it's still listed, end it again to force it.");

    m.endTask(plainGroup());
    EXPECT_EQ(actions->log, (QStringList{"end 400 polite", "end 400 force"}));
    EXPECT_EQ(toastText(), "Force quit indexer.");
    EXPECT_TRUE(dialogs->shown.empty());
}

// Process 500 could be ended without a question and stands first in each list. Its absence from
// the log shows that the later process was judged before the first signal went out. An "inform"
// refuses the whole list, while a "confirm" is answered with no here.
TEST_F(Actions, everyProcessOfAListIsCheckedBeforeAnyIsEnded)
{
    struct Case {
        const char *what;
        ProcSample later;
        QString kind;
        QString text;
    };
    const std::vector<Case> cases{
        {"init", proc(1, "systemd", "root"), "inform", "Linux depends on it."},
        {"the kernel", proc(0, "kernel_task", "root"), "inform", "This is the core of Linux."},
        {"an unendable name", proc(600, "launchd", "root"), "inform", "This is the core of Linux."},
        {"a vital process", proc(601, "Xorg", "root"), "confirm", "Ending Window Server logs you out."},
        {"the system's", proc(602, "cupsd", "root"), "confirm",
         "It belongs to the system. You'll be asked for an administrator password."},
        {"another user's", proc(603, "bash", "Finder"), "confirm",
         "It belongs to another user on this computer (Finder). You'll be asked for an administrator password."},
    };
    for (const Case &c : cases) {
        model.reset();
        AppModel &fresh = makeModel();
        dialogs->answers = {false};
        // A refusal has no answer to wait for, so none is left queued.
        if (c.kind == "inform")
            dialogs->answers.clear();

        // The third argument includes the child processes. The fourth forces with true and stays
        // polite with false; with nullopt the model decides from its earlier requests.
        fresh.endProcesses({proc(500, "worker"), c.later}, "2 processes", false, std::nullopt);

        ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs->shown[0].kind, c.kind) << c.what;
        EXPECT_EQ(dialogs->shown[0].title, c.kind == "inform" ? "2 processes can't be ended" : "End 2 processes?")
            << c.what;
        EXPECT_EQ(dialogs->shown[0].text, c.text) << c.what;
        if (c.kind == "confirm") {
            EXPECT_EQ(dialogs->shown[0].button, "End Process");
            EXPECT_TRUE(dialogs->shown[0].destructive);
        }
        EXPECT_TRUE(actions->log.isEmpty()) << c.what << ": nothing is signalled";
        EXPECT_TRUE(fresh.quitRequests().empty());
    }
}

TEST_F(Actions, refusedProcessesAreEndedWithAnAdministratorsRights)
{
    struct Case {
        const char *what;
        ActionResult admin;
        QString toast;
        QString alert;
        int refreshes;
        // The pids that must be recorded as asked, and below, after ending 603 once more, the
        // first line of the log. The two go together: 603 is forced only where it was recorded.
        std::set<std::int32_t> asked;
        QString again;
    };
    for (const Case &c : {
             Case{"done", std::nullopt, "Ended 3 processes.", "", 1, {500, 603}, "end 603 force"},
             Case{"prompt cancelled", ActionError::cancelled(), "", "", 0, {500}, "end 603 polite"},
             Case{"failed",
                  ActionError::failed("The command failed."),
                  "",
                  "Couldn't end 3 processes",
                  1,
                  {500},
                  "end 603 polite"},
         }) {
        model.reset();
        AppModel &fresh = makeModel();
        const ProcSample mine = proc(500, "worker");
        const ProcSample bobs = proc(603, "bash", "bob");
        const ProcSample gone = proc(604, "vim", "bob");
        actions->endResults = {{603, ActionError::notPermitted("x")}, {604, ActionError::notPermitted("x")}};
        stillRunning(bobs);
        // The changed start time makes 604 another process, so it is left out of the
        // administrator's call, yet it still counts among the "3 processes" in the message.
        actions->running[604] = gone.startTime + 5; // ended during the question; its pid taken since
        actions->adminResult = c.admin;
        dialogs->answers = {true};

        fresh.endProcesses({mine, bobs, gone}, "3 processes", false, std::nullopt);
        ASSERT_TRUE(settle([&] { return !fresh.endingAsAdministrator(); })) << c.what;

        // Only 603 reaches the second step: 500 was ended directly, and 604 is gone.
        EXPECT_EQ(actions->log, (QStringList{"end 500 polite", "end 603 polite", "end 604 polite", "admin 603 polite"}))
            << c.what;
        EXPECT_EQ(toastText(), c.toast) << c.what;
        if (c.alert.isEmpty()) {
            EXPECT_EQ(dialogs->shown.size(), 1u) << c.what << ": only the question";
        } else {
            ASSERT_EQ(dialogs->shown.size(), 2u) << c.what;
            EXPECT_EQ(dialogs->shown[1].title, c.alert);
            EXPECT_EQ(dialogs->shown[1].text, "The command failed.");
        }
        std::set<std::int32_t> asked;
        for (const auto &entry : fresh.quitRequests())
            asked.insert(entry.first);
        // 500 is recorded in all three cases, since its signal needed no password. 603 joins it
        // only when the administrator's call succeeds.
        EXPECT_EQ(asked, c.asked) << c.what << ": only those the signal reached";
        timers->advance(1s);
        EXPECT_EQ(refreshes(), c.refreshes) << c.what;

        // Ending it again asks again, unless it was asked.
        actions->log.clear();
        dialogs->answers = {true};
        fresh.endProcesses({bobs}, "bash", false, std::nullopt);
        ASSERT_TRUE(settle([&] { return !fresh.endingAsAdministrator(); })) << c.what;
        // Only the first line matters, as an administrator's call may follow it. value() gives an
        // empty string if nothing was logged, so the check fails without a crash.
        EXPECT_EQ(actions->log.value(0), c.again) << c.what;
    }
}

// Through the real process actions and a stand-in for pkexec whose prompt is cancelled: the process was never
// asked, so the next End asks it with TERM again rather than forcing it with KILL.
TEST_F(Actions, aCancelledPasswordPromptLeavesTheNextEndPolite)
{
    // A real child, because its start time is read through ProcessHandle below.
    test::Child sleeper({"/bin/sleep", "30"});
    ASSERT_GT(sleeper.pid(), 0);
    // pkexec exits with 126 when the user dismisses the password dialog.
    const FakePkexec pkexec("exit 126");
    ProcessActions::Environment env;
    env.elevation = Elevation(pkexec.path());
    env.rootHelper = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-procctl");
    // The helper in the build tree belongs to whoever built it, so the expected owner is read from
    // the file.
    env.rootHelperOwner = QFileInfo(env.rootHelper).ownerId();
    std::vector<int> sent;
    // Sends nothing: it notes the signal and answers EPERM, which leaves the child alive and leads
    // on to the password prompt.
    env.send = [&sent](const ProcessTarget &, int signal) {
        sent.push_back(signal);
        return EPERM;
    };
    actions->endBy = [&env](const ProcSample &p, bool force) { return ProcessActions::end(p, force, env); };
    actions->adminBy = [&env](const std::vector<ProcSample> &processes, bool force) {
        return ProcessActions::endAsAdministrator({processes.begin(), processes.end()}, force, env);
    };
    ProcSample bobs = proc(sleeper.pid(), "sleep", "bob");
    // Has to match the real process; with the value proc() derives from the pid, the child would
    // pass for a later process.
    bobs.startTime = ProcessHandle::open(sleeper.pid()).startTime();
    stillRunning(bobs);

    // The second round is the real check: had the cancelled first one been recorded as a request,
    // this one would send KILL.
    for (int round = 0; round < 2; ++round) {
        dialogs->answers = {true};
        m.endProcesses({bobs}, "sleep", false, std::nullopt);
        ASSERT_TRUE(settle([&] { return !m.endingAsAdministrator(); }));
        const std::optional<QStringList> argv = pkexec.recordedArguments();
        ASSERT_TRUE(argv) << "the prompt came up";
        EXPECT_TRUE(argv->contains("TERM") && !argv->contains("KILL")) << argv->join(' ').toStdString();
        // Removed so that the next round can't read this round's arguments.
        QFile::remove(pkexec.path() + QStringLiteral(".argv"));
    }
    EXPECT_EQ(sent, (std::vector<int>{SIGTERM, SIGTERM}));
    EXPECT_TRUE(m.quitRequests().empty());
    EXPECT_EQ(toastText(), "") << "a cancelled prompt says nothing";
}

// The password prompt may wait for minutes: the main thread goes on meanwhile, and the outcome follows the answer.
TEST_F(Actions, thePasswordPromptWaitsOffTheMainThread)
{
    const ProcSample bobs = proc(603, "bash", "bob");
    actions->endResults = {{603, ActionError::notPermitted("x")}};
    stillRunning(bobs);
    dialogs->answers = {true};
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    // Written on the thread that runs the administrator's call and read here, hence atomic.
    std::atomic<bool> prompting = false;
    std::atomic<bool> answeredInTime = false;
    actions->adminWaits = [&] {
        prompting = true;
        // The wait has a limit so that a prompt on the main thread fails the test instead of
        // hanging it: set_value() could then never be reached, the wait would time out and
        // answeredInTime would stay false.
        answeredInTime = answered.wait_for(test::patience) == std::future_status::ready;
    };
    std::vector<bool> ending;
    QObject::connect(&m, &AppModel::endingAsAdministratorChanged, [&](bool on) { ending.push_back(on); });

    m.endProcesses({bobs}, "bash", false, std::nullopt);
    // Already on when endProcesses() returns, before the other thread has reported anything.
    EXPECT_TRUE(m.endingAsAdministrator());
    ASSERT_TRUE(settle([&] { return prompting.load(); }));
    EXPECT_EQ(toastText(), "") << "no outcome before the answer";
    // Well past the 400 ms of the early sample, which counts from the answer and not from the
    // click.
    timers->advance(1s);
    EXPECT_EQ(refreshes(), 0);

    answer.set_value();
    ASSERT_TRUE(settle([&] { return !m.endingAsAdministrator(); }));
    EXPECT_TRUE(answeredInTime) << "the main thread waited for the prompt";
    EXPECT_EQ(actions->log, (QStringList{"end 603 polite", "admin 603 polite"}));
    EXPECT_EQ(toastText(), "Ended bash.");
    timers->advance(1s);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(ending, (std::vector<bool>{true, false}));
}

// Process 603 has no entry in running, so it ended while the question was up. The refusal then
// counts as done, no administrator's call is made, and the outcome is there at once without
// settle().
TEST_F(Actions, noPasswordIsAskedForProcessesThatEndedMeanwhile)
{
    actions->endResults = {{603, ActionError::notPermitted("x")}};
    dialogs->answers = {true};

    m.endProcesses({proc(603, "bash", "bob")}, "bash", false, true);

    EXPECT_EQ(actions->log, QStringList{"end 603 force"});
    EXPECT_EQ(toastText(), "Force quit bash.");
}

TEST_F(Actions, treesAreEndedAmongTheLatestProcesses)
{
    Snapshot s;
    s.processes = {proc(400, "indexer"), proc(401, "indexer-child")};
    sampler->deliver(std::move(s));

    m.endProcesses({proc(400, "indexer")}, "indexer", true, false);

    EXPECT_EQ(actions->log, QStringList{"endTree 400 polite"});
    // The whole latest list is handed over, not just the process that was named. Finding the
    // children is left to endTree, so the log shows only the root.
    EXPECT_EQ(actions->treeFrom.size(), 2u);
    EXPECT_EQ(toastText(), "Ended indexer. If it's still listed, end it again to force it.");
}

TEST_F(Actions, suspendingTakesTheProcessesOutOfTheThrottleFirst)
{
    Snapshot s;
    s.processes = {proc(100, "editor"), proc(101, "editor-helper")};
    s.processes[1].ppid = 100;
    s.apps = {appGroup().app.value()};
    sampler->deliver(s);
    m.setEfficiency(m.groups().front(), true);
    ASSERT_EQ(throttle->pids(), (std::set<std::int32_t>{100, 101}));

    std::set<std::int32_t> heldWhenStopped;
    // Called for each action as it happens, which catches the throttle's pids at the moment of the
    // stop. Afterwards it would be too late to tell which came first.
    actions->onAction = [&](const QString &line) {
        if (line.startsWith("suspend"))
            heldWhenStopped = throttle->pids();
    };
    dialogs->answers = {true};
    m.suspend({s.processes[1]}, "editor-helper", false);

    EXPECT_EQ(actions->log, QStringList{"suspend 101"});
    // 101 had already been let go, while its parent 100 was still held.
    EXPECT_EQ(heldWhenStopped, std::set<std::int32_t>{100});
    EXPECT_EQ(m.suspendedByUser(), std::set<std::int32_t>{101});
    EXPECT_EQ(throttle->suspendedWhenUpdated, std::set<std::int32_t>{101})
        << "known to the throttle before it lets go, so that it never continues it as a parent";
    const FakeDialogs::Shown &question = dialogs->shown.back();
    EXPECT_EQ(question.title, "Suspend editor-helper?");
    EXPECT_EQ(question.text, "editor-helper freezes until you resume it: it won't respond, and its windows can't be "
                             "used. To bring it back, select it and choose Resume.");
    EXPECT_EQ(question.button, "Suspend");
    EXPECT_FALSE(question.destructive);
    EXPECT_EQ(toastText(), "Suspended editor-helper. It uses no CPU until you resume it.");

    // With a member the user stopped, the app keeps only its low priority.
    s.processes[1].status = ProcStatus::suspended;
    sampler->deliver(s);
    EXPECT_TRUE(throttle->pids().empty());

    // Resuming must not update the throttle by itself. The count stays the same until the next
    // sample shows 101 running, and then both pids are taken back.
    const std::size_t updates = throttle->updates.size();
    m.suspend({s.processes[1]}, "editor-helper", true);
    EXPECT_EQ(actions->log.back(), "resume 101");
    EXPECT_TRUE(m.suspendedByUser().empty());
    EXPECT_TRUE(throttle->suspendedByUser.empty());
    EXPECT_EQ(toastText(), "Resumed editor-helper.");
    EXPECT_EQ(throttle->updates.size(), updates) << "the next pass decides";
    s.processes[1].status = ProcStatus::running;
    sampler->deliver(s);
    EXPECT_EQ(throttle->pids(), (std::set<std::int32_t>{100, 101}));
    timers->advance(400ms);
    // One each for the suspend and the resume. No time passed between them, so both fall due in
    // the same 400 ms.
    EXPECT_EQ(refreshes(), 2);
}

TEST_F(Actions, suspendingCanBeRefusedCancelledOrFail)
{
    const ProcSample p = proc(500, "worker");

    // A reason set here refuses before any question is put, so the one dialog is the refusal
    // itself.
    actions->notSuspend = "Suspending worker would freeze parts of Linux until you restart.";
    m.suspend({p}, "worker", false);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "worker can't be suspended");
    EXPECT_EQ(dialogs->shown[0].text, *actions->notSuspend);

    actions->notSuspend.reset();
    // Cancelling leaves no trace: no action and no entry in the suspended set.
    dialogs->answers = {false};
    m.suspend({p}, "worker", false);
    EXPECT_TRUE(actions->log.isEmpty());
    EXPECT_TRUE(m.suspendedByUser().empty());

    actions->suspendResult = ActionError::notPermitted("processes owned by Linux or other users");
    dialogs->answers = {true};
    m.suspend({p}, "worker", false);
    EXPECT_EQ(dialogs->shown.back().title, "Couldn't suspend worker");

    actions->resumeResult = ActionError::failed("No such thing");
    // True resumes instead of suspending. No answer is queued for it, as resuming needs no
    // confirmation.
    m.suspend({p}, "worker", true);
    EXPECT_EQ(dialogs->shown.back().title, "Couldn't resume worker");
    EXPECT_EQ(dialogs->shown.back().text, "No such thing");
    // Refused, cancelled or failed, none of the four calls leaves a toast behind.
    EXPECT_FALSE(m.toast());
}

TEST_F(Actions, restartReportsWhenItIsDone)
{
    m.restart(plainGroup());
    EXPECT_TRUE(actions->log.isEmpty());
    EXPECT_FALSE(m.toast()) << "a group without an app: nothing at all";

    m.restart(appGroup());
    EXPECT_EQ(actions->log, QStringList{"restart 100"});
    EXPECT_EQ(toastText(), QString("Restarting Editor") + QChar(0x2026));
    // The fake keeps the completion until the test calls it, so the toast in between can be seen.
    // An empty result means success.
    actions->restartCompletion({});
    EXPECT_EQ(toastText(), "Restarted Editor.");

    m.restart(appGroup());
    actions->restartCompletion(
        ActionError::failed("Editor didn't quit. It may be waiting for you to save a document."));
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().title, "Couldn't restart Editor");

    m.restart(appGroup());
    // Copied before the model goes, like a restart that finishes after the window was closed.
    // Nothing is compared afterwards: the test passes if the call returns without touching the
    // destroyed model.
    auto late = actions->restartCompletion;
    model.reset();
    late({}); // the model has gone: the completion must not reach it
}
