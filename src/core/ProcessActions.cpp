/*
 * Carries out what a user can do to processes: end, suspend, renice, restart, show or search for
 * them, and explains beforehand why some of it is refused. Signals go through sendTo(), which
 * names a process by pid and start time so that a reused pid isn't hit. Error numbers become an
 * ActionResult, where an empty one means success. Work that needs root goes through
 * runRootHelper(), and restart() keeps its state in a shared object that poll() passes along until
 * the app has gone or time is up.
 */
#include "core/ProcessActions.h"

#include "core/DesktopAppWorkspace.h"
#include "core/DisplayNames.h"
#include "core/EventLoopExecutor.h"
#include "core/OutsideText.h"
#include "core/Shell.h"
#include "platform/Accounts.h"
#include "platform/HelperPrograms.h"
#include "platform/LibProc.h"
#include "platform/PlatformWords.h"
#include "platform/ProcessHandle.h"
#include "platform/ProcessPriority.h"
#include "platform/ProcessSignals.h"

#include <QCoreApplication>
#include <QHash>
#include <cerrno>
#include <csignal>
#include <memory>
#include <set>

namespace corvint::ProcessActions {

namespace {

const QString kOthersProcesses = QStringLiteral("processes owned by macOS or other users");
// At this pace a restart checks about 80 times before the limit.
constexpr auto kRestartPoll = std::chrono::milliseconds(250);
constexpr auto kRestartLimit = std::chrono::seconds(20);
const QString kSearchHost = QStringLiteral("www.google.com");
// corvint-procctl's status when every process it was given had gone by the time it acted.
constexpr int kRootHelperFoundNone = 3;

// The texts here are written in macOS terms and pass through PlatformWords before they are shown.
QString words(const char *text)
{
    return PlatformWords::apply(QString::fromUtf8(text));
}

int sendTo(const Environment &env, const ProcessTarget &target, int signal)
{
    // To kill(), 0 and negative numbers mean process groups, and 1 is init; none of them is a
    // single ordinary process.
    if (target.pid < 2)
        return EINVAL;
    if (env.send)
        return env.send(target, signal);
    // Returns an error number, 0 for success. Signal 0 delivers nothing and only asks whether the
    // process is there.
    return ProcessHandle::open(target.pid, target.start, env.root).signal(signal);
}

// What a refused signal means to the user; none for a process that has gone.
ActionResult refusal(int error)
{
    // A process that has gone needs no signal any more, so it counts as done. Callers that want to
    // report it test for ESRCH first.
    if (error == 0 || error == ESRCH)
        return std::nullopt;
    if (error == EPERM)
        return ActionError::notPermitted(kOthersProcesses);
    return ActionError::failed(ProcessSignals::errorText(error));
}

ActionResult signalAll(const std::vector<ProcessTarget> &targets, int signal, const Environment &env)
{
    std::vector<qint32> pids;
    pids.reserve(targets.size());
    for (const ProcessTarget &target : targets)
        pids.push_back(target.pid);
    // Every pid is tried once, in order, so the n-th call is for the n-th target.
    std::size_t next = 0;
    // Shell passes on only the pid, so the counter finds the target that holds the start time as
    // well.
    return Shell::signalAll(
        pids, signal, [&](qint32, int s) { return next < targets.size() ? sendTo(env, targets[next++], s) : EINVAL; });
}

// How the root helper names a process: its pid and when it started, in clock ticks after boot.
QString rootHelperWord(const ProcessHandle &process)
{
    return QString::number(process.pid()) + u':' + QString::number(process.startTicks());
}

ActionResult runRootHelper(const QStringList &arguments, const Environment &env)
{
    const QString helper = env.rootHelper.isEmpty() ? HelperPrograms::procctl() : env.rootHelper;
    // Checked before elevation is requested, so a helper that is refused is never run as root.
    if (ActionResult refused = Shell::helperRefusal(helper, env.rootHelperOwner))
        return refused;
    const Elevation::Result result = env.elevation.run(helper, arguments);
    // This status is told apart from other failures so that the user reads that the process has
    // gone.
    if (result.outcome == Elevation::Outcome::failed && result.status == kRootHelperFoundNone)
        return ActionError::notFound();
    return Shell::administratorResult(result);
}

// The same check serves several actions; the caller supplies the explanation to show.
std::optional<QString> selfRefusal(const std::vector<ProcSample> &samples, const char *text)
{
    const qint64 own = QCoreApplication::applicationPid();
    for (const ProcSample &sample : samples) {
        if (sample.pid == own)
            return words(text);
    }
    return std::nullopt;
}

// How to start the process again when it has no desktop entry: the program it runs, the arguments it was given and
// the folder it runs in, as /proc shows them.
std::optional<AppLaunch> commandLineOf(std::int32_t pid, const FsRoot &root)
{
    const auto program = LibProc::path(pid, root);
    const auto arguments = LibProc::arguments(pid, root);
    // An absolute path is required because the program is started again later, where a relative
    // name could mean another file.
    if (!program || !program->startsWith(QLatin1Char('/')) || !arguments)
        return std::nullopt;
    AppLaunch launch;
    // The first argument is whatever the process was called with, so the real path replaces it:
    // "tool -x" run from /usr/bin/tool becomes "/usr/bin/tool -x".
    launch.arguments = QStringList{*program} + arguments->mid(1);
    // An unreadable folder leaves the working directory unset and doesn't prevent the launch.
    if (const auto folder = root.readLink("/proc/" + std::to_string(pid) + "/cwd"))
        launch.workingDirectory = QString::fromStdString(*folder);
    return launch;
}

// Made on first use by the caller's thread, the main thread in the application, whose event loop then runs it.
Executor &mainLoop()
{
    static EventLoopExecutor *executor = new EventLoopExecutor;
    return *executor;
}

// State of one restart in progress. Each waiting poll holds a shared pointer to it, so it lives on
// after restart() returns.
struct Restart {
    ProcessHandle process;
    AppLaunch launch;
    QString name;
    MonoTime deadline{};
    std::function<void(ActionResult)> completion;
    AppWorkspace *workspace = nullptr;
    Executor *scheduler = nullptr;
};

// Each call either reports through the completion and stops, or schedules the next call, so one
// restart doesn't report twice.
void poll(const std::shared_ptr<Restart> &restart)
{
    // Tested before the deadline, so an app that quits at the last moment is still opened again.
    if (restart->process.hasExited()) {
        const QString error = restart->workspace->open(restart->launch);
        restart->completion(error.isEmpty() ? ActionResult() : ActionError::failed(error));
        return;
    }
    if (restart->scheduler->clock().monotonic() > restart->deadline) {
        const QString name = restart->name.isEmpty() ? QStringLiteral("The app") : restart->name;
        restart->completion(
            ActionError::failed(name + QStringLiteral(" didn't quit. It may be waiting for you to save a document.")));
        return;
    }
    // Waiting through the executor keeps its thread free between two checks.
    restart->scheduler->postAfter(kRestartPoll, [restart] { poll(restart); });
}

} // namespace

AppWorkspace *Environment::systemWorkspace()
{
    // Never deleted, so the pointer stays valid even while other static objects are being
    // destroyed at exit.
    static DesktopAppWorkspace *workspace = new DesktopAppWorkspace;
    return workspace;
}

// Names are compared exactly and with case. consequence(), whyNotEfficient() and neverSuspend()
// build on this set, so a name added here affects all three.
const QSet<QString> &critical()
{
    static const QSet<QString> names{
        "kernel_task", "launchd", "WindowServer", "loginwindow", "logd", "opendirectoryd", "securityd", "configd",
        "notifyd", "UserEventAgent", "coreservicesd", "fseventsd", "runningboardd",
        // The same roles on Linux: init and the service managers, the kernel threads' parent, the display servers,
        // the desktop shells and window managers, the login and session managers, the message buses.
        "systemd", "kthreadd", "Xorg", "Xwayland", "gnome-shell", "plasmashell", "cinnamon", "kwin_x11", "kwin_wayland",
        "mutter", "xfwm4", "marco", "muffin", "openbox", "sway", "gdm", "gdm3", "gdm-session-worker", "lightdm", "sddm",
        "gnome-session-binary", "ksmserver", "xfce4-session", "systemd-logind", "systemd-journald", "systemd-udevd",
        "dbus-daemon", "dbus-broker", "polkitd"};
    return names;
}

const QSet<QString> &unendable()
{
    // Each of these is in critical() too, which is why consequence() has to look here first.
    static const QSet<QString> names{"kernel_task", "launchd", "kthreadd"};
    return names;
}

const QSet<QString> &neverSuspend()
{
    static const QSet<QString> names =
        critical() + QSet<QString>{"Dock", "Finder", "SystemUIServer", "ControlCenter", "WindowManager",
                                   "NotificationCenter", "Spotlight",
                                   // Sound and the portals that apps' file and screen dialogs go through.
                                   "pipewire", "pipewire-pulse", "wireplumber", "pulseaudio", "xdg-desktop-portal",
                                   "xdg-desktop-portal-gtk", "xdg-desktop-portal-gnome", "xdg-desktop-portal-kde"};
    return names;
}

// Goes from the specific sets to the general one. The names in the first three sets are in
// critical() as well, so testing that first would hide their own warnings; "kwin_x11" is only in
// critical() and gets the general text.
std::optional<QString> consequence(const QString &name)
{
    static const QSet<QString> displayServers{"WindowServer", "Xorg",     "Xwayland",     "gnome-shell",
                                              "plasmashell",  "cinnamon", "kwin_wayland", "sway"};
    static const QSet<QString> loginSessions{"loginwindow",          "gdm-session-worker", "systemd-logind",
                                             "gnome-session-binary", "ksmserver",          "xfce4-session"};
    if (displayServers.contains(name))
        return words("Ending Window Server logs you out immediately and closes every app without saving.");
    if (loginSessions.contains(name))
        return words("Ending your login session logs you out and closes every app without saving.");
    if (unendable().contains(name))
        return words("This is the core of macOS. It only stops when the Mac restarts.");
    if (critical().contains(name))
        return words("macOS depends on this process. Ending it can freeze the Mac or log you out.");
    return std::nullopt;
}

bool isSystemAccount(const QString &user)
{
    // An empty name counts as a system account, so an unknown owner isn't taken for a person.
    if (user.isEmpty() || user == u"root" || user.startsWith(u'_') || user == u"nobody")
        return true;
    const auto uid = Accounts::uid(user);
    // A name without a uid isn't treated as a system account.
    return uid && *uid < Accounts::firstPersonUid;
}

std::optional<QString> whyNotEfficient(const std::vector<ProcSample> &samples)
{
    if (auto own = selfRefusal(samples, "Corvint already runs lightly, and it's the one keeping the others in check."))
        return own;
    for (const ProcSample &sample : samples) {
        if (critical().contains(sample.name))
            return QStringLiteral("Slowing ") + OutsideText::isolated(DisplayNames::title(sample)) +
                   words(" down would make all of macOS feel slow.");
    }
    // Refuses only if no process belongs to the user, so a mixed group may be slowed. An empty
    // list is refused here, since none_of is true for it.
    if (std::none_of(samples.begin(), samples.end(), [](const ProcSample &s) { return s.isCurrentUser; }))
        return words(
            "macOS only lets an administrator slow down processes that belong to the system or to other users.");
    return std::nullopt;
}

std::optional<QString> whyNotSuspend(const std::vector<ProcSample> &samples)
{
    if (auto own = selfRefusal(samples, "Corvint can't suspend itself: nothing could resume it."))
        return own;
    for (const ProcSample &sample : samples) {
        if (neverSuspend().contains(sample.name))
            return QStringLiteral("Suspending ") + OutsideText::isolated(DisplayNames::title(sample)) +
                   words(" would freeze parts of macOS until you restart.");
    }
    // Stricter than for slowing: one process of another user is enough to refuse the group. An
    // empty list passes.
    if (std::any_of(samples.begin(), samples.end(), [](const ProcSample &s) { return !s.isCurrentUser; }))
        return words("macOS only lets an administrator suspend processes that belong to the system or to other users.");
    return std::nullopt;
}

bool quit(const ProcessTarget &app, const Environment &env)
{
    // The windows of a later process that took over the pid are not the ones the user meant to close.
    if (app.start && sendTo(env, app, 0) == ESRCH)
        return false;
    // A desktop app is asked to close through the workspace; other processes get SIGTERM below.
    if (app.pid >= 2 && env.workspace && env.workspace->runningApp(app.pid))
        return env.workspace->terminate(app.pid);
    return sendTo(env, app, SIGTERM) == 0;
}

ActionResult end(const ProcessTarget &target, bool force, const Environment &env)
{
    // Force-quitting an app is the same SIGKILL, sent to the very process meant.
    const int error = sendTo(env, target, force ? SIGKILL : SIGTERM);
    // Here the user named a single process, so its absence is reported, whereas refusal() would
    // pass it as success.
    if (error == ESRCH)
        return ActionError::notFound();
    return refusal(error);
}

ActionResult endTree(const ProcessTarget &root, const std::vector<ProcSample> &samples, bool force,
                     const Environment &env)
{
    // Holds pointers into `samples`, which is not changed during the call.
    QHash<std::int32_t, std::vector<const ProcSample *>> children;
    for (const ProcSample &sample : samples)
        children[sample.ppid].push_back(&sample);

    // Descendants before their parents, siblings in sample order. A parent chain that loops (a table read while
    // pids were reused) is walked once.
    std::vector<ProcessTarget> order;
    // Starting with the root keeps a looping parent chain from adding it a second time before its
    // place at the end.
    std::set<std::int32_t> seen{root.pid};
    std::function<void(std::int32_t)> walk = [&](std::int32_t pid) {
        for (const ProcSample *child : children.value(pid)) {
            if (child->pid == pid || !seen.insert(child->pid).second)
                continue;
            walk(child->pid);
            // Added after its own descendants: with 10 as root, 11 and 12 its children and 13 a
            // child of 11, the order is 13, 11, 12, 10.
            order.emplace_back(*child);
        }
    };
    walk(root.pid);
    order.push_back(root);

    ActionResult recorded;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ActionResult error = refusal(sendTo(env, order[i], force ? SIGKILL : SIGTERM));
        const bool isRoot = i + 1 == order.size();
        // The first error is kept until the root's own error, which comes last, replaces it. A
        // root that ends without error doesn't hide a child's failure.
        if (error && (isRoot || !recorded))
            recorded = error;
    }
    return recorded;
}

// All targets go into one call of the helper, so one elevation covers them. A single pid below 2
// refuses the whole request before anything is run.
ActionResult endAsAdministrator(const std::vector<ProcessTarget> &targets, bool force, const Environment &env)
{
    QStringList arguments{QStringLiteral("signal"), force ? QStringLiteral("KILL") : QStringLiteral("TERM")};
    for (const ProcessTarget &target : targets) {
        // Pids below 2 name process groups or init: as root they would reach far more than one process.
        if (target.pid < 2)
            return ActionError::failed(ProcessSignals::errorText(EINVAL));
        // Checked right before asking: a process that has gone is not the administrator's to end. Its start goes to
        // root, which checks it again as it acts.
        const ProcessHandle process = ProcessHandle::open(target.pid, target.start, env.root);
        if (process.isValid())
            arguments << rootHelperWord(process);
    }
    // Only the command and the signal name are left when every target has gone, so no
    // administrator is asked for.
    if (arguments.size() == 2)
        return ActionError::notFound();
    return runRootHelper(arguments, env);
}

ActionResult suspend(const std::vector<ProcessTarget> &targets, const Environment &env)
{
    // SIGSTOP can't be caught or ignored, so a process has no chance to prepare for it.
    return signalAll(targets, SIGSTOP, env);
}

ActionResult resume(const std::vector<ProcessTarget> &targets, const Environment &env)
{
    return signalAll(targets, SIGCONT, env);
}

ActionResult setNice(const ProcessTarget &target, int nice, const Environment &env)
{
    if (target.pid < 2)
        return ActionError::failed(ProcessSignals::errorText(EINVAL));
    // Opened even when env.setNice does the work, because the handle also names the process to the
    // root helper further down.
    const ProcessHandle process = ProcessHandle::open(target.pid, target.start, env.root);
    int error;
    if (env.setNice)
        error = env.setNice(target, nice);
    else
        error = process.isValid() ? ProcessPriority::setNice(target.pid, nice, env.root) : process.error();
    if (error == 0)
        return std::nullopt;
    // Asks once more whether the process exists, so that one which ended meanwhile doesn't lead to
    // a request for elevation.
    if (error == ESRCH || !process.isValid() || sendTo(env, target, 0) == ESRCH)
        return ActionError::notFound();
    // Reached for whatever error remains, not just for missing permission; the helper's result is
    // then the answer.
    return runRootHelper({QStringLiteral("renice"), QString::number(nice), rootHelperWord(process)}, env);
}

void restart(const ProcessTarget &app, std::function<void(ActionResult)> completion, const Environment &env)
{
    auto state = std::make_shared<Restart>();
    state->completion = std::move(completion);
    state->workspace = env.workspace;
    // A scheduler in the environment replaces the event loop, and with it the clock that the
    // deadline is measured on.
    state->scheduler = env.scheduler ? env.scheduler : &mainLoop();
    const auto info = env.workspace && app.pid >= 2 ? env.workspace->runningApp(app.pid) : std::nullopt;
    // Opened before the app is told to quit, so that poll() watches this very process and not a
    // later one with its pid.
    state->process = ProcessHandle::open(app.pid, app.start, env.root);
    std::optional<AppLaunch> launch;
    // A desktop entry is preferred. Without one the command line is read now, since /proc loses it
    // when the process ends.
    if (info && info->bundleID && !info->bundleID->isEmpty())
        launch = AppLaunch{*info->bundleID, {}, {}};
    else if (info)
        launch = commandLineOf(app.pid, env.root);
    // Everything needed to open the app again must be in hand before it is asked to quit;
    // otherwise it is left running.
    if (!info || !launch || !state->process.isValid()) {
        state->completion(ActionError::notFound());
        return;
    }
    state->launch = *launch;
    state->name = info->name;
    env.workspace->terminate(app.pid);
    // With the clock at 100 s the deadline is 120 s; poll() compares it with the same clock.
    state->deadline = state->scheduler->clock().monotonic() + kRestartLimit;
    // The first check runs right away on the caller's thread, so the completion may be called
    // before restart() returns.
    poll(state);
}

void switchTo(std::int32_t pid, const Environment &env)
{
    const auto app = env.workspace ? env.workspace->runningApp(pid) : std::nullopt;
    if (!app)
        return;
    // Shown first, so that the app being activated is no longer hidden.
    if (app->isHidden)
        env.workspace->unhide(pid);
    env.workspace->activate(pid);
}

void reveal(const QString &path, const Environment &env)
{
    // For a file inside an app the outermost app is revealed; a path outside of one is used as it
    // is.
    if (env.workspace)
        env.workspace->reveal(DisplayNames::outermostApp(path).value_or(path));
}

// The name is encoded before it enters the query: "a+b" gives a query that starts with "q=a%2Bb".
QUrl searchURL(const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kSearchHost);
    url.setPath(QStringLiteral("/search"));
    // Every character but the unreserved ones encoded, so a "+" or "&" in a name stays part of the text.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(name + words(" macOS process"))),
                 QUrl::StrictMode);
    return url;
}

void searchOnline(const QString &name, const Environment &env)
{
    const QUrl url = searchURL(name);
    if (env.workspace && url.isValid())
        env.workspace->openURL(url);
}

// The command line goes on unchanged, together with the environment's way of elevating.
ActionResult runAsAdministrator(const QString &commandLine, const Environment &env)
{
    return Shell::runAsAdministrator(commandLine, env.elevation);
}

} // namespace corvint::ProcessActions
