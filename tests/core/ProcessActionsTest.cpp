/*
 * Exercises ProcessActions on real child processes, whose state and niceness are read back from
 * the system, and through an Environment whose workspace, elevation, scheduler and signal or
 * priority hooks a test can replace. The tests build that environment around a FakeWorkspace, swap
 * in the hooks they need and compare the ActionResult, where nullopt means success. Requests for
 * root go to a FakePkexec script that records its arguments. A process is known by pid and start
 * time together, so a start of 1.0 stands for a pid that now belongs to another process.
 */
#include "core/ProcessActions.h"

#include "core/DisplayNames.h"
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "platform/LibProc.h"
#include "platform/ProcessHandle.h"
#include "support/FakePkexec.h"
#include "support/HelperCopy.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <sys/resource.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// The desktop as a test sets it up: apps by pid, and a record of what was asked of it.
class FakeWorkspace final : public AppWorkspace {
public:
    // A pid that no test has put into apps gives nullopt, which is how a child becomes a process
    // without windows. Using find and not operator[] keeps the lookup from adding an entry.
    std::optional<AppInfo> runningApp(std::int32_t pid) override
    {
        const auto found = apps.find(pid);
        return found == apps.end() ? std::nullopt : std::optional<AppInfo>(found->second);
    }
    // The signal and the answer are set separately: an app can accept the request and still stay
    // open (quitsWhenAsked false, terminateAnswer true), which is what makes a restart wait until
    // it gives up.
    bool terminate(std::int32_t pid) override
    {
        calls << QStringLiteral("terminate %1").arg(pid);
        // A real signal, so that the code under test sees a real process end.
        if (quitsWhenAsked)
            ::kill(pid, SIGTERM);
        return terminateAnswer;
    }
    void unhide(std::int32_t pid) override { calls << QStringLiteral("unhide %1").arg(pid); }
    void activate(std::int32_t pid) override { calls << QStringLiteral("activate %1").arg(pid); }
    // Launches are kept whole in opened and leave no line in calls, so a test can compare their
    // fields one by one. An empty openError counts as a launch that worked.
    QString open(const AppLaunch &launch) override
    {
        opened.push_back(launch);
        return openError;
    }
    void reveal(const QString &path) override { calls << QStringLiteral("reveal ") + path; }
    // Full encoding keeps the percent escapes in the record; a decoded URL would hide whether a +
    // or & in a process name had been escaped.
    void openURL(const QUrl &url) override { calls << QStringLiteral("open ") + url.toString(QUrl::FullyEncoded); }

    std::map<std::int32_t, AppInfo> apps;
    bool quitsWhenAsked = true; // the fake's apps are the test's own children
    bool terminateAnswer = true;
    QString openError;
    // One list shared by these methods, so comparing it checks the order between different
    // requests too, such as unhide before activate.
    QStringList calls;
    std::vector<AppLaunch> opened;
};

// Made once, before main runs, and shared by the tests. It can come out empty if the copy fails,
// which the priority test asserts against before relying on it.
const QString kRootHelper = test::helperCopy(QStringLiteral("corvint-procctl"));

// The workspace is kept as a pointer, so it must outlive the environment and its copies; the tests
// declare it first for that reason.
ProcessActions::Environment environment(FakeWorkspace &workspace)
{
    ProcessActions::Environment env;
    env.workspace = &workspace;
    // No program exists at this path, so a test that doesn't choose a prompt of its own can't
    // bring up the real one.
    env.elevation = Elevation(QStringLiteral("/nonexistent/pkexec"));
    env.rootHelper = kRootHelper;
    // The helper is accepted only if it belongs to this owner, so the owner is read from the copy
    // itself. Changing it by one is enough for a refusal.
    env.rootHelperOwner = QFileInfo(kRootHelper).ownerId();
    return env;
}

// How the root helper is told of a running process: its pid and its start in clock ticks.
QString rootWord(pid_t pid)
{
    // The start is read from the live process, so this has to be called before the process ends. A
    // pid 4321 that started at tick 98765 gives "4321:98765".
    return QString::number(pid) + u':' + QString::number(ProcessHandle::open(pid).startTicks());
}

// Without a bundleID there is no desktop entry to reopen, and a restart has to fall back on the
// command line of the process.
AppInfo app(std::int32_t pid, const QString &name, std::optional<QString> bundleID = std::nullopt)
{
    AppInfo info;
    info.pid = pid;
    info.name = name;
    info.bundleID = std::move(bundleID);
    return info;
}

// The start time keeps its default here. Tests that need the real one set it afterwards from the
// process table.
ProcSample sample(std::int32_t pid, std::int32_t ppid, const QString &name = QStringLiteral("proc"),
                  bool isCurrentUser = true)
{
    ProcSample s;
    s.pid = pid;
    s.ppid = ppid;
    s.name = name;
    s.isCurrentUser = isCurrentUser;
    return s;
}

// The process as the process table shows it now, for its start time.
ProcSample tableSample(pid_t pid)
{
    for (const auto &process : LibProc::allProcesses()) {
        if (process.pid == pid) {
            ProcSample s = sample(process.pid, process.ppid);
            s.startTime = process.start;
            return s;
        }
    }
    // A pid that isn't in the table still gives a sample, without a start time and with 0 as its
    // parent.
    return sample(pid, 0);
}

// An ended child stays a zombie (Z) until its parent, this test, reaps it, and its pid stays taken
// until then. A state of '?' counts as ended too.
bool ended(const test::Child &child)
{
    return child.waitForState([](char s) { return s == 'Z' || s == '?'; });
}

// Still alive after a moment.
bool stillRunning(const test::Child &child)
{
    // Signals take effect a little after they are sent. Without the pause, a process that is about
    // to die could still be read as running.
    std::this_thread::sleep_for(50ms);
    const char s = child.state();
    return s != 'Z' && s != '?';
}

// The kernel ends the name with a line break, so callers compare with "sleep\n". If the process is
// gone the result is empty and matches no name.
QByteArray commOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The wording that EPERM is turned into. It is compared as text, so a change to the message has to
// be made here as well.
const QString kOthers = QStringLiteral("processes owned by macOS or other users");

} // namespace

TEST(ProcessActions, nameSetsAndWarnings)
{
    for (const char *name : {"kernel_task", "launchd", "WindowServer", "loginwindow", "logd", "runningboardd",
                             "systemd", "Xorg", "gnome-shell", "dbus-daemon", "polkitd", "kthreadd"})
        EXPECT_TRUE(ProcessActions::critical().contains(name)) << name;
    for (const char *name :
         {"Dock", "Finder", "Spotlight", "pipewire", "wireplumber", "pulseaudio", "xdg-desktop-portal", "Xorg", "logd"})
        EXPECT_TRUE(ProcessActions::neverSuspend().contains(name)) << name;
    // Given a set, contains asks for a subset: whatever is critical must not be suspended either.
    // The line below shows that the reverse doesn't hold, as pipewire may not be suspended but
    // isn't critical.
    EXPECT_TRUE(ProcessActions::neverSuspend().contains(ProcessActions::critical()));
    EXPECT_FALSE(ProcessActions::critical().contains("pipewire"));
    // Compared whole, unlike the two sets above: a name added to this one fails the test until it
    // is listed here.
    EXPECT_EQ(ProcessActions::unendable(), (QSet<QString>{"kernel_task", "launchd", "kthreadd"}));

    const QString display = "Ending Window Server logs you out immediately and closes every app without saving.";
    const QString login = "Ending your login session logs you out and closes every app without saving.";
    const QString core = "This is the core of Linux. It only stops when the computer restarts.";
    const QString vital = "Linux depends on this process. Ending it can freeze the computer or log you out.";
    // Names are matched exactly, case included: "WindowServer" has a warning and "windowserver"
    // has none. The three names that can't be ended share the sentence about the core of Linux;
    // systemd is critical but gets the milder one.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"WindowServer", display},
        {"Xorg", display},
        {"Xwayland", display},
        {"gnome-shell", display},
        {"loginwindow", login},
        {"systemd-logind", login},
        {"gdm-session-worker", login},
        {"launchd", core},
        {"kernel_task", core},
        {"kthreadd", core},
        {"logd", vital},
        {"systemd", vital},
        {"dbus-daemon", vital},
        {"windowserver", std::nullopt},
        {"Finder", std::nullopt},
        {"bash", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[name, text] : cases)
        EXPECT_EQ(ProcessActions::consequence(name), text) << name;
}

TEST(ProcessActions, systemAccounts)
{
    // An account can be given by name or by number. The numbers put the border between 999, still
    // a system account, and 1000, the first ordinary one. An empty name counts as the system's.
    for (const char *user : {"root", "_spotlight", "", "nobody", "daemon", "0", "999"})
        EXPECT_TRUE(ProcessActions::isSystemAccount(user)) << user;
    // Case and spaces matter, so "Root" and "daemon " aren't recognised, and a name without an
    // account is treated as an ordinary user's.
    for (const char *user : {"1000", "4294967295", "no-such-account-here", "Root", "daemon "})
        EXPECT_FALSE(ProcessActions::isSystemAccount(user)) << user;
}

TEST(ProcessActions, refusalsOfEfficiencyModeAndSuspending)
{
    // The real pid of the test program, because that is what marks a sample as the application's
    // own process; its name here isn't the application's.
    const std::int32_t own = std::int32_t(QCoreApplication::applicationPid());
    const ProcSample self = sample(own, 1, "corvint_core_tests");
    const ProcSample login = sample(900, 1, "systemd-logind", false);
    const ProcSample portal = sample(901, 1, "xdg-desktop-portal");
    const ProcSample mine = sample(902, 1, "editor");
    const ProcSample rootHelper = sample(903, 902, "editor-helper", false);
    // A title that reverses what follows it, from the name of the folder its program runs from.
    ProcSample disguised = sample(904, 1, "systemd");
    // The name "systemd" is what makes this process critical, while the sentence shows the title,
    // taken from the folder. The isolate around the title ends the override inside it, so the rest
    // of the sentence keeps its direction.
    disguised.path = QStringLiteral("/nowhere/Drop\u202Egnp.app/Contents/MacOS/systemd");
    const QString disguisedTitle = QStringLiteral("\u2068Drop\u202Egnp\u2069");
    const QString efficiencyAdmin =
        "Linux only lets an administrator slow down processes that belong to the system or to other users.";
    const QString suspendAdmin =
        "Linux only lets an administrator suspend processes that belong to the system or to other users.";

    // In both answers nullopt means that the action is allowed; otherwise the text is the sentence
    // shown to the user.
    struct Case {
        const char *name;
        std::vector<ProcSample> samples;
        std::optional<QString> efficient;
        std::optional<QString> suspend;
    };
    // The rows fix the order of the checks: the own process wins even when listed after a critical
    // one, and a critical name wins over foreign ownership, as login belongs to another user.
    // Slowing down needs at least one process of the user's own, suspending needs no foreign one.
    // So an empty list is refused for the first and allowed for the second, and an editor with a
    // root helper may be slowed but not suspended.
    const Case cases[] = {
        {"nothing", {}, efficiencyAdmin, std::nullopt},
        {"own process before a critical one",
         {login, self},
         "Corvint already runs lightly, and it's the one keeping the others in check.",
         "Corvint can't suspend itself: nothing could resume it."},
        {"critical",
         {mine, login},
         "Slowing " + DisplayNames::title(login) + " down would make all of Linux feel slow.",
         "Suspending " + DisplayNames::title(login) + " would freeze parts of Linux until you restart."},
        {"never suspended, but may be slowed",
         {portal},
         std::nullopt,
         "Suspending " + DisplayNames::title(portal) + " would freeze parts of Linux until you restart."},
        {"the user's app with a helper running as root", {mine, rootHelper}, std::nullopt, suspendAdmin},
        {"only other users' processes", {rootHelper}, efficiencyAdmin, suspendAdmin},
        {"the user's own", {mine}, std::nullopt, std::nullopt},
        {"a title inside the sentence, isolated",
         {disguised},
         "Slowing " + disguisedTitle + " down would make all of Linux feel slow.",
         "Suspending " + disguisedTitle + " would freeze parts of Linux until you restart."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProcessActions::whyNotEfficient(c.samples), c.efficient) << c.name;
        EXPECT_EQ(ProcessActions::whyNotSuspend(c.samples), c.suspend) << c.name;
    }
}

TEST(ProcessActions, endingRealProcesses)
{
    FakeWorkspace workspace;
    const auto env = environment(workspace);
    // Held by pointer so that the child can be reaped in the middle of the test, which is what
    // makes its pid vanish.
    auto plain = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
    test::Child stubborn({"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 30"});
    // Once sleep has taken over, the ignored SIGTERM is inherited.
    ASSERT_TRUE(stubborn.waitForState([&](char) { return commOf(stubborn.pid()) == "sleep\n"; }));

    // Taken while the process lives. The same sample is used again after the reaping, when its pid
    // and start no longer match anything.
    const ProcSample plainSample = tableSample(plain->pid());
    EXPECT_EQ(ProcessActions::end(plainSample, false, env), std::nullopt);
    EXPECT_TRUE(ended(*plain));
    plain.reset(); // reaped
    EXPECT_EQ(ProcessActions::end(plainSample, false, env), ActionError::notFound());

    EXPECT_EQ(ProcessActions::end(stubborn.pid(), false, env), std::nullopt) << "delivered, and ignored";
    EXPECT_TRUE(stillRunning(stubborn));
    // The pid with another start time is a process that took it over: never hit, reported as ended.
    EXPECT_EQ(ProcessActions::end(ProcessTarget(stubborn.pid(), 1.0), true, env), ActionError::notFound());
    EXPECT_TRUE(stillRunning(stubborn));
    // With force the signal is SIGKILL, which can't be ignored, and this time the start time is
    // the right one.
    EXPECT_EQ(ProcessActions::end(tableSample(stubborn.pid()), true, env), std::nullopt);
    EXPECT_TRUE(ended(stubborn));

    // 0x7ffffff0 is 2147483632, far above the highest pid Linux hands out, so no process can have
    // it.
    EXPECT_EQ(ProcessActions::end(0x7ffffff0, true, env), ActionError::notFound());
    // These numbers are refused as invalid even with force: 1 is the init process, and 0 and -1
    // don't name a single process to kill.
    for (const std::int32_t pid : {0, 1, -1})
        EXPECT_EQ(ProcessActions::end(pid, true, env), ActionError::failed(std::strerror(EINVAL))) << pid;
}

TEST(ProcessActions, signalRefusalsBecomeActionErrors)
{
    FakeWorkspace workspace;
    auto env = environment(workspace);
    // The first value is what the send hook returns: 0 for a delivered signal, otherwise an errno
    // value.
    const std::pair<int, ActionResult> cases[] = {
        {0, std::nullopt},
        {ESRCH, ActionError::notFound()},
        {EPERM, ActionError::notPermitted(kOthers)},
        {EIO, ActionError::failed(std::strerror(EIO))},
    };
    for (const auto &[answer, result] : cases) {
        std::vector<int> sent;
        // The answer is copied under its own name because it is a structured binding, which a
        // lambda can't capture by default before C++20.
        env.send = [&, answer = answer](const ProcessTarget &, int signal) {
            sent.push_back(signal);
            return answer;
        };
        EXPECT_EQ(ProcessActions::end(412, true, env), result) << answer;
        EXPECT_EQ(ProcessActions::end(412, false, env), result) << answer;
        // One signal per call, SIGKILL for the forced one and SIGTERM for the other. A retry after
        // a refusal would make the list longer.
        EXPECT_EQ(sent, (std::vector<int>{SIGKILL, SIGTERM}));
    }
}

TEST(ProcessActions, endTreeOrderAndWhichErrorWins)
{
    // 10 has children 11 and 12; 11 has 13. 14 lists itself as its parent; 30 and 31 are each other's parent.
    const std::vector<ProcSample> samples{sample(11, 10), sample(12, 10), sample(13, 11), sample(14, 14),
                                          sample(10, 1),  sample(30, 10), sample(31, 30), sample(30, 31)};
    struct Case {
        const char *name;
        std::map<std::int32_t, int> answers; // error per pid; 0 when absent
        ActionResult result;
    };
    // A process that is already gone (ESRCH) is no error, whether child or root. Among the
    // children the first other error is kept: 11 is tried before 12, so EPERM wins over EIO. An
    // error from the root replaces it, unless the root is merely gone.
    const Case cases[] = {
        {"all ended", {}, std::nullopt},
        {"a child already gone", {{13, ESRCH}}, std::nullopt},
        {"the first refused child wins", {{11, EPERM}, {12, EIO}}, ActionError::notPermitted(kOthers)},
        {"the root's error replaces it", {{11, EPERM}, {10, EIO}}, ActionError::failed(std::strerror(EIO))},
        {"the root already gone", {{12, EPERM}, {10, ESRCH}}, ActionError::notPermitted(kOthers)},
    };
    FakeWorkspace workspace;
    auto env = environment(workspace);
    for (const Case &c : cases) {
        std::vector<std::int32_t> order;
        // Set again for each case, because it refers to the order and the case of this turn of the
        // loop.
        env.send = [&](const ProcessTarget &target, int signal) {
            EXPECT_EQ(signal, SIGTERM);
            order.push_back(target.pid);
            const auto found = c.answers.find(target.pid);
            return found == c.answers.end() ? 0 : found->second;
        };
        EXPECT_EQ(ProcessActions::endTree(10, samples, false, env), c.result) << c.name;
        // Children come before their parent and siblings in sample order: 10 has 11, 12 and 30, so
        // 13 precedes 11 and 31 precedes 30. The loop between 30 and 31 is cut, so 30 is signalled
        // once; 14 isn't below 10 and is left alone. The order is the same in the rows with
        // errors, so a refusal doesn't stop the walk.
        EXPECT_EQ(order, (std::vector<std::int32_t>{13, 11, 12, 31, 30, 10})) << c.name;
    }
    // A root that no sample names is still ended.
    std::vector<std::int32_t> order;
    // Replaces the hook from the loop, whose captured variables no longer exist.
    env.send = [&](const ProcessTarget &target, int) {
        order.push_back(target.pid);
        return 0;
    };
    EXPECT_EQ(ProcessActions::endTree(77, samples, true, env), std::nullopt);
    EXPECT_EQ(order, std::vector<std::int32_t>{77});
}

TEST(ProcessActions, endTreeOfARealTree)
{
    FakeWorkspace workspace;
    // The final wait keeps the shell alive as the parent of both sleeps, so that there is a tree
    // to find.
    test::Child shell({"/bin/sh", "-c", "/bin/sleep 30 & /bin/sleep 31 & wait"});
    std::vector<ProcSample> samples;
    // Only the polling of waitForState is used here; the state it passes is ignored. The sleeps
    // appear some time after the shell, so the table is read until both are there.
    ASSERT_TRUE(shell.waitForState([&](char) {
        // Each poll starts from an empty list; otherwise a sleep seen twice would count as two.
        samples.clear();
        for (const auto &process : LibProc::allProcesses()) {
            if (process.ppid == shell.pid()) {
                ProcSample s = sample(process.pid, process.ppid);
                s.startTime = process.start;
                samples.push_back(s);
            }
        }
        return samples.size() == 2;
    }));
    EXPECT_EQ(ProcessActions::endTree(tableSample(shell.pid()), samples, false, environment(workspace)), std::nullopt);
    EXPECT_TRUE(ended(shell));
    for (const ProcSample &child : samples) {
        // The sleeps are the shell's children and not the test's, so they are watched through a
        // handle. Opening it by pid and start keeps a later process with the same pid from being
        // waited for; an invalid handle means that the sleep has already gone.
        const ProcessHandle handle = ProcessHandle::open(child.pid, child.startTime);
        EXPECT_TRUE(shell.waitForState([&](char) { return !handle.isValid() || handle.hasExited(); })) << child.pid;
    }
}

TEST(ProcessActions, endingAsAnAdministrator)
{
    FakeWorkspace workspace;
    test::Child first({"/bin/sleep", "30"});
    test::Child second({"/bin/sleep", "30"});
    // Both words are read up front, while the children certainly run, to build the expected
    // command lines.
    const QString a = rootWord(first.pid());
    const QString b = rootWord(second.pid());
    // The prompt is the body of the fake's script, so its exit status plays the answer. A command
    // of nullopt means that the prompt must not have been started at all.
    struct Case {
        bool force;
        std::vector<ProcessTarget> targets;
        QByteArray prompt;
        ActionResult result;
        std::optional<QStringList> command;
    };
    // Targets reach the helper in the order given, each with its start time added even when only a
    // pid was passed. Exit 3 is read as "the process is gone" and 126, pkexec's status for a
    // dismissed prompt, as cancelled. One invalid target refuses the whole list, the valid one
    // before it included.
    const Case cases[] = {
        {true, {first.pid(), second.pid()}, "exit 0", std::nullopt, QStringList{kRootHelper, "signal", "KILL", a, b}},
        {false, {second.pid(), first.pid()}, "exit 0", std::nullopt, QStringList{kRootHelper, "signal", "TERM", b, a}},
        // Gone since the snapshot, or taken over by a later process: left out.
        {true,
         {0x7ffffff0, ProcessTarget(first.pid(), 1.0), second.pid()},
         "exit 0",
         std::nullopt,
         QStringList{kRootHelper, "signal", "KILL", b}},
        {true, {0x7ffffff0}, "exit 0", ActionError::notFound(), std::nullopt},
        // Gone by the time root acted.
        {true, {first.pid()}, "exit 3", ActionError::notFound(), QStringList{kRootHelper, "signal", "KILL", a}},
        {true, {first.pid()}, "exit 126", ActionError::cancelled(), QStringList{kRootHelper, "signal", "KILL", a}},
        // Never handed to root: as root they would reach every process or a whole group.
        {true, {second.pid(), -1}, "exit 0", ActionError::failed(std::strerror(EINVAL)), std::nullopt},
        {true, {0}, "exit 0", ActionError::failed(std::strerror(EINVAL)), std::nullopt},
    };
    for (const Case &c : cases) {
        // A fresh fake for each case, so that arguments recorded by an earlier one can't pass for
        // this one's.
        const FakePkexec fake(c.prompt);
        auto env = environment(workspace);
        env.elevation = Elevation(fake.path());
        EXPECT_EQ(ProcessActions::endAsAdministrator(c.targets, c.force, env), c.result);
        EXPECT_EQ(fake.recordedArguments(), c.command);
    }
    // The scripts only exit and never run the helper, so both children must have survived every
    // row, the forced ones included.
    EXPECT_TRUE(stillRunning(first));
    EXPECT_TRUE(stillRunning(second));
}

// Through a password prompt that stays up while the process the user chose ends and a new one takes its pid: root
// checks the start again as it acts, leaves the newcomer alone, and the user hears that the process has ended. Without
// the reuse, root ends the process, or gives it the priority.
TEST(ProcessActions, rootActsOnlyOnTheProcessTheUserChose)
{
    FakeWorkspace workspace;
    auto env = environment(workspace);
    // Refuses each direct change, so that the priority act has to go through the prompt even when
    // the tests run with enough privilege to succeed without it.
    env.setNice = [](const ProcessTarget &, int) { return EACCES; };
    using Act = std::function<ActionResult(const ProcSample &, const ProcessActions::Environment &)>;
    // Both acts share one signature, so the same race can be played for each in the loop below.
    const std::pair<const char *, Act> acts[] = {
        {"end", [](const ProcSample &p, const auto &e) { return ProcessActions::endAsAdministrator({p}, true, e); }},
        {"priority", [](const ProcSample &p, const auto &e) { return ProcessActions::setNice(p, 4, e); }},
    };

    // The prompt answers at once.
    const FakePkexec prompt("exec \"$@\"");
    env.elevation = Elevation(prompt.path());
    test::Child ending({"/bin/sleep", "30"});
    EXPECT_EQ(acts[0].second(tableSample(ending.pid()), env), std::nullopt);
    EXPECT_TRUE(ended(ending));
    test::Child slowed({"/bin/sleep", "30"});
    EXPECT_EQ(acts[1].second(tableSample(slowed.pid()), env), std::nullopt);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(slowed.pid())), 4);

    // The prompt waits until the test has handed the pid on.
    const FakePkexec waiting("touch \"$0.asked\"\n"
                             "n=0; while [ ! -e \"$0.go\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n + 1)); done\n"
                             "exec \"$@\"");
    // This script reports itself with the .asked file, then looks for .go up to 1000 times, 0.01 s
    // apart. After at least 10 s it goes on regardless, so a failed test can't hang on it.
    env.elevation = Elevation(waiting.path());
    for (const auto &[what, act] : acts) {
        SCOPED_TRACE(what);
        // The markers of the previous act must go first: an old .go would release the prompt at
        // once, and an old .asked would end the wait below too early.
        QFile::remove(waiting.path() + ".asked");
        QFile::remove(waiting.path() + ".go");
        auto chosen = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
        const pid_t pid = chosen->pid();
        // The sample is taken here, before the call starts on its own thread, so it holds the
        // start time of the chosen process. The call blocks on the prompt, which is why it needs
        // another thread.
        auto result = std::async(std::launch::async, act, tableSample(pid), env);
        // Once the prompt is up, the command for root is settled with the old start time. Ending
        // the process sooner could have the call find it gone before it asks.
        for (int i = 0; i < 1000 && !QFile::exists(waiting.path() + ".asked"); ++i)
            std::this_thread::sleep_for(10ms);
        // Reaping the child frees its pid, so this has to come before a new process can be given
        // the same one.
        chosen.reset();
        const test::ChildAt successor(pid);
        // Creating this file lets the waiting script go on and run the helper, now that the pid
        // has changed hands.
        QFile go(waiting.path() + ".go");
        EXPECT_TRUE(go.open(QIODevice::WriteOnly));
        if (successor.pid() < 0) {
            // The script has been released by now, so this ends; it lets the call finish before
            // the test is left.
            result.wait();
            GTEST_SKIP() << "the pid can't be given to a new process here (needs privilege)";
        }
        EXPECT_EQ(result.get(), ActionError::notFound());
        // Signal 0 delivers nothing and only checks that the pid exists.
        EXPECT_EQ(::kill(pid, 0), 0) << "the newcomer still runs";
        // A child inherits the niceness of the test, so that is the value to compare with; it
        // would be 4 if the change had reached the newcomer.
        EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(pid)), ::getpriority(PRIO_PROCESS, 0));
    }
}

// A helper that root may not run is never handed to the prompt: one of a build folder is the developer's.
TEST(ProcessActions, aHelperRootMayNotRunIsRefusedUnasked)
{
    FakeWorkspace workspace;
    test::Child child({"/bin/sleep", "30"});
    const FakePkexec fake("exit 0");
    auto env = environment(workspace);
    env.elevation = Elevation(fake.path());
    // The copy now belongs to someone other than the owner asked for, which is how a helper in a
    // build folder looks.
    env.rootHelperOwner += 1;
    EXPECT_EQ(ProcessActions::endAsAdministrator({child.pid()}, true, env),
              ActionError::failed("Corvint can make changes as an administrator only when it is installed; this copy "
                                  "runs from its build folder."));
    // The owner is still wrong here, so this also shows that a missing helper is reported as
    // missing and not as a build copy.
    env.rootHelper = QStringLiteral("/nonexistent/corvint-procctl");
    EXPECT_EQ(ProcessActions::endAsAdministrator({child.pid()}, true, env),
              ActionError::failedPrompt("Couldn't ask for an administrator password. The program that makes the change "
                                        "is missing: /nonexistent/corvint-procctl."));
    // Covers both calls above: neither got as far as starting the prompt.
    EXPECT_EQ(fake.recordedArguments(), std::nullopt);
    EXPECT_TRUE(stillRunning(child));
}

TEST(ProcessActions, suspendAndResume)
{
    FakeWorkspace workspace;
    const auto env = environment(workspace);
    test::Child first({"/bin/sleep", "30"});
    test::Child second({"/bin/sleep", "30"});
    test::Child other({"/bin/sleep", "30"});
    // Two live children with their true start times, mixed with a pid that doesn't exist and one
    // whose start is wrong. The last two are passed over without turning the result into an error.
    const std::vector<ProcessTarget> targets{tableSample(first.pid()), 0x7ffffff0, tableSample(second.pid()),
                                             ProcessTarget(other.pid(), 1.0)};
    EXPECT_EQ(ProcessActions::suspend(targets, env), std::nullopt);
    // T is the state of a stopped process. It is awaited because the signal takes effect only
    // after the call has returned.
    EXPECT_TRUE(first.waitForState([](char s) { return s == 'T'; }));
    EXPECT_TRUE(second.waitForState([](char s) { return s == 'T'; }));
    EXPECT_NE(other.state(), 'T') << "the pid's later owner is left alone";
    EXPECT_EQ(ProcessActions::resume(targets, env), std::nullopt);
    EXPECT_TRUE(first.waitForState([](char s) { return s != 'T'; }));
    EXPECT_TRUE(second.waitForState([](char s) { return s != 'T'; }));
    // To kill, 0 means the caller's own process group, so letting it through would stop the test
    // program itself.
    EXPECT_EQ(ProcessActions::suspend({0, 1}, env), ActionError::failed(std::strerror(EINVAL)));
}

TEST(ProcessActions, priorityChangesEscalateWhenRefused)
{
    // As an ordinary user: lowering works, raising again needs an administrator. The helper's copy sits where that
    // user can reach it.
    ASSERT_FALSE(kRootHelper.isEmpty());
    // The steps are summed up in one string because that is all that comes back from the
    // unprivileged run; the check is made outside it.
    const std::string unprivileged = test::runUnprivileged([] {
        test::Child child({"/bin/sleep", "30"});
        const FakePkexec fake("exit 0");
        FakeWorkspace workspace;
        auto env = environment(workspace);
        env.elevation = Elevation(fake.path());
        // Lowering the priority means a higher nice value, which an ordinary user may set on a
        // process of their own.
        const auto lowered = ProcessActions::setNice(tableSample(child.pid()), 5, env);
        const int nice = ::getpriority(PRIO_PROCESS, id_t(child.pid()));
        // Going back from 5 to 0 is refused to that user and goes to the prompt. The fake answers
        // 0 without running the helper, so "raised" only says that the request was accepted.
        const auto raised = ProcessActions::setNice(tableSample(child.pid()), 0, env);
        QString command = fake.recordedArguments().value_or(QStringList{"(none)"}).join(' ');
        // A result that holds a value is an error, hence "refused" for true. The pid and start
        // differ on each run and are replaced by a fixed word before comparing.
        return std::string(lowered ? "refused" : "lowered") + " to " + std::to_string(nice) + "; " +
               (raised ? "refused" : "raised") + " by " +
               command.replace(rootWord(child.pid()), QStringLiteral("<pid>:<start>")).toStdString();
    });
    EXPECT_EQ(unprivileged, "lowered to 5; raised by " + kRootHelper.toStdString() + " renice 0 <pid>:<start>");

    FakeWorkspace workspace;
    auto env = environment(workspace);
    test::Child child({"/bin/sleep", "30"});
    EXPECT_EQ(ProcessActions::setNice(0x7ffffff0, 5, env), ActionError::notFound());
    // The pid is alive but its start is wrong, so it is reported as gone and its priority stays as
    // it is.
    EXPECT_EQ(ProcessActions::setNice(ProcessTarget(child.pid(), 1.0), 5, env), ActionError::notFound());
    EXPECT_EQ(ProcessActions::setNice(0, 5, env), ActionError::failed(std::strerror(EINVAL)));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), 0) << "pid 0 would have been this very process";

    // A refusal asks root for the process as it was seen; a cancelled prompt is reported as such.
    const FakePkexec fake("exit 126");
    env.elevation = Elevation(fake.path());
    // Run as root, the real call would succeed with -2 and never reach the prompt, so the refusal
    // is forced.
    env.setNice = [](const ProcessTarget &, int) { return EACCES; };
    EXPECT_EQ(ProcessActions::setNice(tableSample(child.pid()), -2, env), ActionError::cancelled());
    EXPECT_EQ(fake.recordedArguments(), (QStringList{kRootHelper, "renice", "-2", rootWord(child.pid())}));
}

TEST(ProcessActions, restartReopensWhatQuit)
{
    // The executor runs its tasks as this clock is moved, so minutes of polling pass without a
    // real wait.
    ManualClock clock;
    ManualExecutor executor(clock);
    FakeWorkspace workspace;
    auto env = environment(workspace);
    env.scheduler = &executor;

    // The child ends in real time, the restart's polls run on the test's clock: once it has ended, they find it out.
    auto finish = [&](const test::Child &child) {
        EXPECT_TRUE(ended(child));
        executor.advance(60s);
    };

    {
        test::Child editor({"/bin/sleep", "30"});
        ASSERT_TRUE(editor.waitForState([](char s) { return s == 'S'; })); // past its exec
        workspace.apps[editor.pid()] = app(editor.pid(), "Editor", "org.example.Editor.desktop");
        std::vector<ActionResult> results;
        // Returns while the app still runs; the result arrives through the callback once the polls
        // see that it has quit.
        ProcessActions::restart(
            editor.pid(), [&](ActionResult r) { results.push_back(r); }, env);
        finish(editor);
        EXPECT_EQ(results, std::vector<ActionResult>{std::nullopt});
        EXPECT_EQ(workspace.calls, QStringList{QStringLiteral("terminate %1").arg(editor.pid())});
        ASSERT_EQ(workspace.opened.size(), 1u);
        // A desktop entry is enough to reopen the app, so the arguments and the folder stay empty.
        EXPECT_EQ(workspace.opened[0], (AppLaunch{"org.example.Editor.desktop", {}, {}}));
    }
    {
        // Without a desktop entry: the program, arguments and folder it ran with.
        test::Child tool({"/bin/sleep", "29"});
        ASSERT_TRUE(tool.waitForState([](char s) { return s == 'S'; })); // its arguments are sleep's, not ours
        // Assigning the whole map also drops the editor of the previous block.
        workspace.apps = {{tool.pid(), app(tool.pid(), "Tool")}};
        workspace.opened.clear();
        // The text returned by open must reach the callback unchanged, as the message of the
        // error.
        workspace.openError = "No such file or directory";
        std::vector<ActionResult> results;
        ProcessActions::restart(
            tableSample(tool.pid()), [&](ActionResult r) { results.push_back(r); }, env);
        finish(tool);
        EXPECT_EQ(results, std::vector<ActionResult>{ActionError::failed("No such file or directory")});
        ASSERT_EQ(workspace.opened.size(), 1u);
        // Taking value(0) gives an empty string if no arguments were read, so the check fails
        // without stopping the program on a bad index.
        EXPECT_TRUE(workspace.opened[0].arguments.value(0).endsWith("/sleep"));
        EXPECT_EQ(workspace.opened[0].arguments.mid(1), QStringList{"29"});
        // The child inherits the test's folder. Its canonical path is compared because Linux
        // reports a process's folder with symbolic links resolved.
        EXPECT_EQ(workspace.opened[0].workingDirectory, QDir::current().canonicalPath());
    }
}

TEST(ProcessActions, restartGivesUpOnAnAppThatStaysOpen)
{
    ManualClock clock;
    ManualExecutor executor(clock);
    FakeWorkspace workspace;
    workspace.quitsWhenAsked = false; // a sheet about unsaved changes, left unanswered
    auto env = environment(workspace);
    env.scheduler = &executor;
    test::Child editor({"/bin/sleep", "30"});

    // The second round gives the app an empty name, which the message has to replace with "The
    // app" so that the sentence still has a subject.
    for (const auto &[name, who] : {std::pair<QString, QString>{"Editor", "Editor"}, {"", "The app"}}) {
        workspace.apps[editor.pid()] = app(editor.pid(), name, "org.example.Editor.desktop");
        std::vector<ActionResult> results;
        ProcessActions::restart(
            editor.pid(), [&](ActionResult r) { results.push_back(r); }, env);
        // After 19.75 s the restart must not have given up yet. The following 60 s take it past
        // its limit, and the result must come exactly once.
        executor.advance(19750ms);
        EXPECT_TRUE(results.empty()) << "still waiting";
        executor.advance(60s);
        EXPECT_EQ(results, std::vector<ActionResult>{ActionError::failed(
                               who + " didn't quit. It may be waiting for you to save a document.")});
        EXPECT_EQ(executor.pendingCount(), 0u) << "polling has stopped";
    }
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(stillRunning(editor));

    // Not an app, or no desktop: at once.
    std::vector<ActionResult> results;
    // The executor isn't moved after these two calls, so the callbacks must have run during the
    // calls themselves.
    ProcessActions::restart(
        0x7ffffff0, [&](ActionResult r) { results.push_back(r); }, env);
    auto noDesktop = env;
    // The editor is still registered in the fake, so it is the absence of a workspace alone that
    // leads to notFound here.
    noDesktop.workspace = nullptr;
    ProcessActions::restart(
        editor.pid(), [&](ActionResult r) { results.push_back(r); }, noDesktop);
    EXPECT_EQ(results, (std::vector<ActionResult>{ActionError::notFound(), ActionError::notFound()}));
}

TEST(ProcessActions, quitSwitchRevealAndSearch)
{
    FakeWorkspace workspace;
    const auto env = environment(workspace);
    test::Child windowed({"/bin/sleep", "30"});
    test::Child plain({"/bin/sleep", "30"});
    AppInfo hidden = app(windowed.pid(), "Editor");
    hidden.isHidden = true;
    workspace.apps[windowed.pid()] = hidden;
    // The app neither ends nor agrees to, so a false result can only be the desktop's answer
    // passed on.
    workspace.quitsWhenAsked = false;
    workspace.terminateAnswer = false;

    // The pid has an app, but the start belongs to another process. The empty call list shows that
    // the desktop isn't even asked.
    EXPECT_FALSE(ProcessActions::quit(ProcessTarget(windowed.pid(), 1.0), env)) << "another process's windows";
    EXPECT_TRUE(workspace.calls.isEmpty());
    EXPECT_FALSE(ProcessActions::quit(windowed.pid(), env)) << "the desktop's answer";
    EXPECT_TRUE(stillRunning(windowed));
    // This child has no entry in apps, so it is signalled directly; no terminate line for it
    // appears in the list below.
    EXPECT_TRUE(ProcessActions::quit(tableSample(plain.pid()), env)) << "SIGTERM for a process without windows";
    EXPECT_TRUE(ended(plain));
    EXPECT_FALSE(ProcessActions::quit(0x7ffffff0, env));

    // The app is hidden, so it has to be unhidden before it is activated. The next call is for a
    // process without an app and leaves no trace in the list.
    ProcessActions::switchTo(windowed.pid(), env);
    ProcessActions::switchTo(plain.pid(), env);
    // Of two nested bundles the outer one is shown, which is the app a user knows: Outer.app and
    // not Inner.app. A path without a bundle is shown as it is.
    ProcessActions::reveal("/Applications/Outer.app/Contents/Apps/Inner.app/Contents/MacOS/inner", env);
    ProcessActions::reveal("/usr/bin/sleep", env);
    ProcessActions::searchOnline("mds_stores", env);
    // Each special character has to be escaped: a bare & would start a new parameter and cut the
    // search short, and a bare + is commonly read as a space.
    ProcessActions::searchOnline("g++ & co/1", env);
    const QString pid = QString::number(windowed.pid());
    // The complete list in order, so a request too many fails the test as surely as a missing one.
    EXPECT_EQ(workspace.calls, (QStringList{
                                   "terminate " + pid,
                                   "unhide " + pid,
                                   "activate " + pid,
                                   "reveal /Applications/Outer.app",
                                   "reveal /usr/bin/sleep",
                                   "open https://www.google.com/search?q=mds_stores%20Linux%20process",
                                   "open https://www.google.com/search?q=g%2B%2B%20%26%20co%2F1%20Linux%20process",
                               }));
    const QUrl url = ProcessActions::searchURL("mds_stores");
    EXPECT_EQ(url.path(), "/search");
    // Read back through QUrlQuery, which decodes %20, so the words are compared as they were meant
    // to be searched.
    EXPECT_EQ(QUrlQuery(url).queryItemValue("q"), "mds_stores Linux process");
}
