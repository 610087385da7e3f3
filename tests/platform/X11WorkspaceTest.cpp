// The workspace against real windows: probes of ours under the test display (Xvfb with openbox), and one private
// Xvfb without a window manager. Nothing here looks at or acts on a window or process it did not start.
#include "platform/Workspace.h"

#include "support/EventLoop.h"
#include "support/XAtom.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char **environ;

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const QString fixtures = QStringLiteral(CORVINT_FIXTURES "/desktop");
const std::string probePath = CORVINT_BINARY_DIR "/tools/corvint-xprobe";

// A child process of the test, stopped (killed unless told another signal) and reaped at the end unless it already
// ended.
class Child {
public:
    Child(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {}, int stopSignal = SIGKILL)
        : m_stopSignal(stopSignal)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string &e : extraEnv) {
            std::erase_if(
                env, [&e](const std::string &old) { return old.substr(0, old.find('=')) == e.substr(0, e.find('=')); });
            env.push_back(e);
        }
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
    }
    ~Child()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, m_stopSignal);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    std::int32_t pid() const { return m_pid; }
    // The wait status once the process has ended.
    std::optional<int> status()
    {
        if (!m_status && m_pid > 0) {
            int s = 0;
            if (waitpid(m_pid, &s, WNOHANG) == m_pid)
                m_status = s;
        }
        return m_status;
    }

private:
    pid_t m_pid = 0;
    int m_stopSignal;
    std::optional<int> m_status;
};

// A private X server without a window manager, on a display number it picks itself (taking over what a server that
// was killed left behind), and stopped so that it cleans up after itself.
class PrivateServer {
public:
    PrivateServer()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int writeEnd = fcntl(fds[1], F_DUPFD, 10); // without close-on-exec: the server writes its number here
        close(fds[1]);
        m_server =
            std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(writeEnd),
                                                             "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                    std::vector<std::string>{}, SIGTERM);
        close(writeEnd);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (c == '\n' && !number.empty())
            m_display = ":" + number;
    }

    // Empty when the server didn't start.
    const std::string &display() const { return m_display; }

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

std::unique_ptr<Child> probe(std::vector<std::string> args, const std::vector<std::string> &env = {})
{
    args.insert(args.begin(), probePath);
    return std::make_unique<Child>(args, env);
}

Workspace::Options options(const QByteArray &display = {})
{
    Workspace::Options o;
    o.display = display;
    DesktopEntries::Options e;
    e.dataDirs = {fixtures + QStringLiteral("/system")};
    o.entries = std::make_shared<const DesktopEntries>(e);
    o.hangThreshold = 600ms;
    return o;
}

std::optional<AppInfo> waitForApp(Workspace &w, std::int32_t pid, const std::function<bool(const AppInfo &)> &ok = {})
{
    std::optional<AppInfo> found;
    test::waitUntil([&] {
        found = w.app(pid);
        return found && (!ok || ok(*found));
    });
    return found;
}

struct Recorder {
    std::vector<std::pair<char, qint32>> events; // 'L'aunched, 'A'ctivated, 'T'erminated
    void attach(Workspace &w)
    {
        QObject::connect(&w, &Workspace::applicationLaunched, [this](qint32 p) { events.push_back({'L', p}); });
        QObject::connect(&w, &Workspace::applicationActivated, [this](qint32 p) { events.push_back({'A', p}); });
        QObject::connect(&w, &Workspace::applicationTerminated, [this](qint32 p) { events.push_back({'T', p}); });
    }
    bool has(char kind, qint32 pid) const
    {
        return std::find(events.begin(), events.end(), std::pair<char, qint32>{kind, pid}) != events.end();
    }
};

// The first non-empty answer of the hang check, within the wait's bound.
std::set<std::int32_t> waitForHung(Workspace &w, const std::vector<std::int32_t> &pids)
{
    std::set<std::int32_t> hung;
    EXPECT_TRUE(test::waitUntil([&] {
        hung = w.hungPids(pids);
        return !hung.empty();
    }));
    return hung;
}

// The hang check's answer once the apps among `answering`, which answer pings, have answered. A busy machine may hold
// an answer up for longer than the threshold, and the app counts as not responding until it comes; one that never
// comes leaves it on the list when the wait's bound runs out.
std::set<std::int32_t> hungOnceAnswered(Workspace &w, const std::vector<std::int32_t> &pids,
                                        const std::vector<std::int32_t> &answering)
{
    std::set<std::int32_t> hung;
    test::waitUntil([&] {
        hung = w.hungPids(pids);
        return std::none_of(answering.begin(), answering.end(), [&](std::int32_t pid) { return hung.count(pid); });
    });
    return hung;
}

} // namespace

TEST(X11Workspace, ProbesAppearWithTheirPidKindNameAndState)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    ASSERT_TRUE(workspace.isConnected());
    auto named = probe({"--app-id", "org.example.Viewer"});
    auto plain = probe({"--class", "PlainProbe"});
    auto accessory = probe({"--skip-taskbar"});
    auto utility = probe({"--type", "utility"});
    auto hidden = probe({"--iconic"});
    auto serverPid = probe({"--no-pid", "--class", "NoPid"}); // the X server tells its pid

    struct Expect {
        Child *child;
        const char *name;
        std::optional<QString> bundleID;
        AppInfo::Kind kind;
        bool hidden;
    };
    const Expect expected[] = {
        {named.get(), "Viewer", "org.example.Viewer", AppInfo::Kind::regular, false},
        {plain.get(), "PlainProbe", std::nullopt, AppInfo::Kind::regular, false},
        {accessory.get(), "corvint-xprobe", std::nullopt, AppInfo::Kind::accessory, false},
        {utility.get(), "corvint-xprobe", std::nullopt, AppInfo::Kind::accessory, false},
        {hidden.get(), "corvint-xprobe", std::nullopt, AppInfo::Kind::regular, true},
        {serverPid.get(), "NoPid", std::nullopt, AppInfo::Kind::regular, false},
    };
    for (const Expect &e : expected) {
        const auto app =
            waitForApp(workspace, e.child->pid(), [&e](const AppInfo &a) { return a.isHidden == e.hidden; });
        ASSERT_TRUE(app) << e.name;
        EXPECT_EQ(app->name, QString::fromUtf8(e.name));
        EXPECT_EQ(app->bundleID, e.bundleID) << e.name;
        EXPECT_EQ(app->kind, e.kind) << e.name;
        EXPECT_EQ(app->isHidden, e.hidden) << e.name;
        EXPECT_EQ(app->bundlePath, std::nullopt) << e.name; // the probe lives in a build folder, not an app folder
    }
    // Every probe is one app, each listed once.
    const auto apps = workspace.runningApps();
    for (const Expect &e : expected)
        EXPECT_EQ(std::count_if(apps.begin(), apps.end(), [&e](const AppInfo &a) { return a.pid == e.child->pid(); }),
                  1);
}

TEST(X11Workspace, LaunchActivationAndPoliteQuitAreAnnouncedOnTheMainThread)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    Recorder recorder;
    recorder.attach(workspace);
    QThread *mainThread = QThread::currentThread();
    bool offThread = false;
    QObject::connect(&workspace, &Workspace::applicationLaunched,
                     [&](qint32) { offThread = offThread || QThread::currentThread() != mainThread; });

    auto first = probe({});
    auto second = probe({});
    ASSERT_TRUE(test::waitUntil([&] { return recorder.has('L', first->pid()) && recorder.has('L', second->pid()); }));
    EXPECT_FALSE(offThread);

    for (Child *c : {first.get(), second.get()}) {
        ASSERT_TRUE(waitForApp(workspace, c->pid()));
        EXPECT_TRUE(workspace.activate(c->pid()));
        EXPECT_TRUE(test::waitUntil([&] { return workspace.frontmostPid() == c->pid(); }));
        EXPECT_TRUE(test::waitUntil([&] { return recorder.has('A', c->pid()); }));
        EXPECT_TRUE(workspace.app(c->pid())->isActive);
    }
    EXPECT_FALSE(workspace.app(first->pid())->isActive);

    // The frontmost app is the watcher's record: asked every tick, it makes no request of the server, which a client
    // holding it grabbed would keep waiting.
    xcb_connection_t *grabber = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(grabber));
    xcb_grab_server(grabber);
    xcb_discard_reply(grabber, xcb_get_input_focus(grabber).sequence);
    xcb_flush(grabber);
    auto front = std::async(std::launch::async, [&workspace] { return workspace.frontmostPid(); });
    const bool answered = front.wait_for(test::patience) == std::future_status::ready;
    xcb_ungrab_server(grabber);
    xcb_flush(grabber);
    EXPECT_TRUE(answered);
    EXPECT_EQ(front.get(), second->pid());
    xcb_disconnect(grabber);

    EXPECT_TRUE(workspace.terminate(first->pid()));
    ASSERT_TRUE(test::waitUntil([&] { return first->status().has_value(); }));
    EXPECT_TRUE(WIFEXITED(*first->status()) && WEXITSTATUS(*first->status()) == 0); // it closed on request
    EXPECT_TRUE(test::waitUntil([&] { return recorder.has('T', first->pid()); }));
    EXPECT_FALSE(recorder.has('T', second->pid()));
    EXPECT_FALSE(workspace.app(first->pid()));
}

TEST(X11Workspace, PoliteQuitFallsBackToSigtermOnlyWithoutACloseProtocol)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    auto noProtocol = probe({"--no-delete"});
    auto stubborn = probe({"--ignore-delete"});
    ASSERT_TRUE(waitForApp(workspace, noProtocol->pid()));
    ASSERT_TRUE(waitForApp(workspace, stubborn->pid()));

    EXPECT_TRUE(workspace.terminate(noProtocol->pid()));
    ASSERT_TRUE(test::waitUntil([&] { return noProtocol->status().has_value(); }));
    EXPECT_TRUE(WIFSIGNALED(*noProtocol->status()) && WTERMSIG(*noProtocol->status()) == SIGTERM);

    // Asked to close, it stays: the request was a request, not a kill. (A window manager that thinks the client
    // hung may still drop its connection on a loaded machine; the probe then exits on its own, never by a signal.)
    EXPECT_TRUE(workspace.terminate(stubborn->pid()));
    if (test::waitUntil([&] { return stubborn->status().has_value(); }, 500ms)) {
        EXPECT_TRUE(WIFEXITED(*stubborn->status()) && WEXITSTATUS(*stubborn->status()) == 4)
            << "only the window manager may end a client that keeps its window";
    } else {
        EXPECT_TRUE(workspace.forceTerminate(stubborn->pid()));
        ASSERT_TRUE(test::waitUntil([&] { return stubborn->status().has_value(); }));
        EXPECT_TRUE(WIFSIGNALED(*stubborn->status()) && WTERMSIG(*stubborn->status()) == SIGKILL);
    }

    EXPECT_FALSE(workspace.forceTerminate(getpid())); // no window of ours: not an app
    EXPECT_FALSE(workspace.terminate(0));
    EXPECT_FALSE(workspace.terminate(1));
}

TEST(X11Workspace, HideMinimisesAndUnhideRestores)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    auto app = probe({});
    ASSERT_TRUE(waitForApp(workspace, app->pid()));
    EXPECT_TRUE(workspace.hide(app->pid()));
    EXPECT_TRUE(waitForApp(workspace, app->pid(), [](const AppInfo &a) { return a.isHidden; }));
    EXPECT_TRUE(workspace.unhide(app->pid()));
    EXPECT_TRUE(waitForApp(workspace, app->pid(), [](const AppInfo &a) { return !a.isHidden; }));

    // Activating a minimised app brings it back too.
    EXPECT_TRUE(workspace.hide(app->pid()));
    ASSERT_TRUE(waitForApp(workspace, app->pid(), [](const AppInfo &a) { return a.isHidden; }));
    EXPECT_TRUE(workspace.activate(app->pid()));
    EXPECT_TRUE(waitForApp(workspace, app->pid(), [](const AppInfo &a) { return !a.isHidden && a.isActive; }));
}

TEST(X11Workspace, AFrozenAppBecomesNotRespondingAndOnlyIt)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    auto responsive = probe({});
    auto frozen = probe({});
    auto frozenWithoutPing = probe({"--no-ping"});
    const std::vector<std::int32_t> pids = {responsive->pid(), frozen->pid(), frozenWithoutPing->pid()};
    for (std::int32_t pid : pids)
        ASSERT_TRUE(waitForApp(workspace, pid));

    // Answering apps stay off the list for longer than the threshold.
    const auto settle = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < settle) {
        EXPECT_TRUE(hungOnceAnswered(workspace, pids, pids).empty());
        QThread::msleep(100);
    }
    kill(frozen->pid(), SIGUSR1);
    kill(frozenWithoutPing->pid(), SIGUSR1);
    EXPECT_TRUE(waitForHung(workspace, pids).count(frozen->pid()));
    EXPECT_EQ(hungOnceAnswered(workspace, pids, {responsive->pid()}), (std::set<std::int32_t>{frozen->pid()}));
    // It stays hung; the others never join it.
    QThread::msleep(700);
    EXPECT_EQ(hungOnceAnswered(workspace, pids, {responsive->pid()}), (std::set<std::int32_t>{frozen->pid()}));
    // Pids not asked about aren't tested.
    EXPECT_TRUE(hungOnceAnswered(workspace, {responsive->pid()}, {responsive->pid()}).empty());
}

TEST(X11Workspace, ItsOwnWindowsAreNeverPinged)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    // A window of this process that takes pings but never answers them: pinged, it would count as hung.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char *name) { return test::internAtom(c, name); };
    const xcb_atom_t ping = atom("_NET_WM_PING");
    const xcb_window_t own = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, screen->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const xcb_atom_t protocols[] = {ping};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, protocols);
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const char wmClass[] = "selfprobe\0SelfProbe";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass - 1,
                        wmClass);
    xcb_map_window(c, own);
    xcb_flush(c);
    auto frozen = probe({});
    ASSERT_TRUE(waitForApp(workspace, getpid()));
    ASSERT_TRUE(waitForApp(workspace, frozen->pid()));

    // The checks run (the frozen app is found out), and this process is never among the hung.
    const std::vector<std::int32_t> pids = {getpid(), frozen->pid()};
    kill(frozen->pid(), SIGUSR1);
    EXPECT_EQ(waitForHung(workspace, pids), (std::set<std::int32_t>{frozen->pid()}));
    QThread::msleep(700);
    EXPECT_EQ(workspace.hungPids(pids), (std::set<std::int32_t>{frozen->pid()}));
    int pings = 0;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t *>(event)->data.data32[0] == ping)
            ++pings;
        std::free(event);
    }
    EXPECT_EQ(pings, 0);
    xcb_disconnect(c);
}

TEST(X11Workspace, AWindowThatComesAfterAHangCheckIsPingedToo)
{
    test::ensureCoreApplication();
    Workspace workspace(options());
    auto first = probe({});
    ASSERT_TRUE(waitForApp(workspace, first->pid()));
    // The checks before the second app comes must not keep the windows they saw for the checks after it.
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(hungOnceAnswered(workspace, {first->pid()}, {first->pid()}).empty());
    auto later = probe({});
    ASSERT_TRUE(waitForApp(workspace, later->pid()));
    const std::vector<std::int32_t> pids = {first->pid(), later->pid()};
    EXPECT_TRUE(hungOnceAnswered(workspace, pids, pids).empty());
    kill(later->pid(), SIGUSR1);
    EXPECT_TRUE(waitForHung(workspace, pids).count(later->pid()));
    EXPECT_EQ(hungOnceAnswered(workspace, pids, {first->pid()}), (std::set<std::int32_t>{later->pid()}));

    // Its window gone, so is its hang; the app that answers is still checked.
    later.reset();
    EXPECT_TRUE(test::waitUntil([&] { return workspace.hungPids(pids).empty(); }));
    kill(first->pid(), SIGUSR1);
    EXPECT_TRUE(test::waitUntil([&] { return workspace.hungPids(pids) == std::set<std::int32_t>{first->pid()}; }));
}

TEST(X11Workspace, OpenApplicationStartsTheDesktopEntry)
{
    test::ensureCoreApplication();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir().mkpath(tmp.filePath("applications"));
    QFile entry(tmp.filePath("applications/org.example.Opened.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Opened probe\nExec=\"" + QByteArray(probePath.c_str()) +
                "\" --app-id org.example.Opened %U\n");
    entry.close();
    Workspace::Options o = options();
    DesktopEntries::Options e;
    e.dataDirs = {tmp.path()};
    o.entries = std::make_shared<const DesktopEntries>(e);
    Workspace workspace(o);

    const auto opened = workspace.openApplication("org.example.Opened", false);
    ASSERT_TRUE(opened.ok()) << opened.error.toStdString();
    const auto app = waitForApp(workspace, opened.pid);
    EXPECT_TRUE(app);
    if (app) {
        EXPECT_EQ(app->name, "Opened probe");
        EXPECT_EQ(app->bundleID, "org.example.Opened");
    }
    kill(opened.pid, SIGKILL); // started by this test; not our child, so nothing to reap

    const auto missing = workspace.openApplication("org.example.Missing", true);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error, "No app with the identifier org.example.Missing is installed.");
}

TEST(X11WorkspaceWithoutWindowManager, MappedTopLevelWindowsAreTheApps)
{
    test::ensureCoreApplication();
    const PrivateServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb didn't start";
    const std::string &display = server.display();

    Workspace workspace(options(QByteArray::fromStdString(display)));
    ASSERT_TRUE(workspace.isConnected());
    Recorder recorder;
    recorder.attach(workspace);
    auto app = probe({"--class", "Lonely"}, {"DISPLAY=" + display});
    const auto found = waitForApp(workspace, app->pid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Lonely");
    EXPECT_EQ(found->kind, AppInfo::Kind::regular);
    EXPECT_TRUE(test::waitUntil([&] { return recorder.has('L', app->pid()); }));

    EXPECT_TRUE(workspace.activate(app->pid()));
    EXPECT_TRUE(test::waitUntil([&] { return workspace.frontmostPid() == app->pid(); }));
    EXPECT_FALSE(workspace.hide(app->pid())); // nothing to minimise to without a window manager

    EXPECT_TRUE(workspace.terminate(app->pid()));
    ASSERT_TRUE(test::waitUntil([&] { return app->status().has_value(); }));
    EXPECT_TRUE(WIFEXITED(*app->status()) && WEXITSTATUS(*app->status()) == 0);
    EXPECT_TRUE(test::waitUntil([&] { return recorder.has('T', app->pid()); }));
}

TEST(X11WorkspaceWithoutWindowManager, AListedWindowCountsOnceItsClientHasSetItUp)
{
    // A window manager's client list may still name a window that has gone while its id already belongs to a new
    // window whose client hasn't set it up yet. Played here by the test, as the window manager and as the client.
    test::ensureCoreApplication();
    const PrivateServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb didn't start";
    xcb_connection_t *c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char *name) { return test::internAtom(c, name); };
    auto window = [c, screen] {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        return w;
    };
    auto setWindows = [c](xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::vector<xcb_window_t> values) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, std::uint32_t(values.size()),
                            values.data());
    };
    const xcb_window_t check = window();
    setWindows(check, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check});
    setWindows(screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, {check});
    const xcb_window_t fresh = window();
    setWindows(screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, {fresh});
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    Workspace workspace(options(QByteArray::fromStdString(server.display())));
    EXPECT_FALSE(workspace.app(getpid())) << "not set up yet";

    const char wmClass[] = "late\0LateClass\0";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, fresh, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass - 1,
                        wmClass);
    setWindows(fresh, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {atom("_NET_WM_WINDOW_TYPE_UTILITY")});
    xcb_map_window(c, fresh);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto app = workspace.app(getpid());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "LateClass");
    EXPECT_EQ(app->kind, AppInfo::Kind::accessory);
    xcb_disconnect(c);
}
