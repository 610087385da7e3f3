#include "platform/Workspace.h"

#include "platform/MainQueue.h"
#include "platform/WindowApps.h"
#include "platform/XcbConnection.h"
#include "proc/ProcFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>

namespace corvint {

namespace {

constexpr std::uint32_t iconicState = 3; // ICCCM WM_STATE
const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
// Long enough for a file manager started by the bus to come up.
constexpr int kFileManagerTimeoutMs = 10000;

std::set<std::int32_t> pidsOf(const std::vector<DesktopWindow> &windows)
{
    std::set<std::int32_t> pids;
    for (const DesktopWindow &w : windows)
        if (w.pid > 0)
            pids.insert(w.pid);
    return pids;
}

} // namespace

struct Workspace::Private {
    Workspace *q = nullptr;
    Options options;

    std::mutex lock; // guards query
    XcbConnection query;
    HangDetector hang;

    // The watcher: root-window changes on a connection of its own, read by a thread of its own.
    std::unique_ptr<XcbConnection> events;
    std::thread watcher;
    int wake = -1;
    std::atomic<bool> stopping{false};
    bool managed = false;
    std::set<std::int32_t> appPids;
    std::int32_t activePid = 0;
    // activePid for other threads while the watcher runs under a window manager; -1 when nobody tracks it. Without
    // one the active window is the input focus, whose changes the root window never hears of.
    std::atomic<std::int32_t> publishedActivePid{-1};

    std::atomic<std::uint32_t> launches{0};

    // Bumped by the watcher whenever the client list or the window manager changes. While it stands still and a
    // window manager keeps the list, the windows that take pings are those of the last hang check: a window id is
    // only reused after its window left the list, and which protocols a window lists is read once per window anyway.
    std::atomic<std::uint64_t> clientsGeneration{0};
    // Guarded by lock: the pingable windows (pid, window) of the last hang check that read them, and the generation
    // read before that check asked the server.
    std::optional<std::uint64_t> pingableAt;
    std::vector<std::pair<std::int32_t, std::uint32_t>> pingableWindows;

    Private(Workspace *owner, Options o)
        : q(owner), options(std::move(o)), query(options.display), hang(options.hangThreshold)
    {}

    std::shared_ptr<const DesktopEntries> entries() const
    {
        return options.entries ? options.entries : DesktopEntries::shared();
    }

    QString executableOf(std::int32_t pid) const
    {
        auto target = options.fsRoot.readLink("/proc/" + std::to_string(pid) + "/exe");
        if (!target)
            return {};
        // A program replaced on disk while it runs (an upgrade) keeps its old path; one run from memory has none.
        const std::string_view path = ProcFiles::executablePath(*target);
        return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    }

    // The windows of the client list; the caller holds lock.
    std::vector<DesktopWindow> windows(bool freshState, bool *isManaged = nullptr)
    {
        const bool wm = query.hasWindowManager();
        if (isManaged)
            *isManaged = wm;
        return query.describe(query.clientWindows(wm), freshState);
    }

    std::vector<DesktopWindow> windowsOf(std::int32_t pid, bool *isManaged = nullptr)
    {
        std::vector<DesktopWindow> out;
        if (pid < 1)
            return out;
        for (const DesktopWindow &w : windows(true, isManaged))
            if (w.pid == pid)
                out.push_back(w);
        return out;
    }

    std::int32_t pidOfWindow(XcbConnection &x, xcb_window_t window)
    {
        if (!window)
            return 0;
        const auto described = x.describe({window}, false);
        return described.empty() ? 0 : described.front().pid;
    }

    QStringList startupEnvironment(bool activate)
    {
        if (!q->isConnected())
            return {};
        // Toolkits take the time from the startup id as the user's last interaction; 0 asks the window manager
        // not to give the new window the focus.
        std::uint32_t time = 0;
        if (activate) {
            std::lock_guard guard(lock);
            time = query.serverTime();
        }
        return {QStringLiteral("DESKTOP_STARTUP_ID=corvint-%1-%2_TIME%3")
                    .arg(getpid())
                    .arg(launches.fetch_add(1) + 1)
                    .arg(time)};
    }

    void startWatching();
    void watch();
    void post(void (Workspace::*signal)(qint32), std::int32_t pid)
    {
        MainQueue::post(q, [owner = q, signal, pid] { (owner->*signal)(pid); });
    }
};

void Workspace::Private::startWatching()
{
    events = std::make_unique<XcbConnection>(options.display, XcbConnection::Use::events);
    if (!events->isOpen())
        return;
    // Replies to pings come back to the root window with the notify mask of the toolkit's choosing: substructure
    // (GTK) or structure (Qt); without both, Qt apps would all read as not responding.
    const std::uint32_t mask =
        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(events->raw(), events->root(), XCB_CW_EVENT_MASK, &mask);
    // The state at construction is the baseline: only what changes after it is announced.
    managed = events->hasWindowManager();
    appPids = pidsOf(events->describe(events->clientWindows(managed), false));
    activePid = pidOfWindow(*events, events->activeWindow(managed));
    events->flush();
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return;
    publishedActivePid = managed ? activePid : -1;
    watcher = std::thread([this] {
        watch();
        publishedActivePid = -1;
    });
}

void Workspace::Private::watch()
{
    XcbConnection &x = *events;
    const xcb_atom_t clientList = x.ewmh()->_NET_CLIENT_LIST;
    const xcb_atom_t activeWindow = x.ewmh()->_NET_ACTIVE_WINDOW;
    const xcb_atom_t wmCheck = x.ewmh()->_NET_SUPPORTING_WM_CHECK;
    const xcb_atom_t protocols = x.ewmh()->WM_PROTOCOLS;
    const xcb_atom_t ping = x.ewmh()->_NET_WM_PING;
    pollfd fds[2] = {{xcb_get_file_descriptor(x.raw()), POLLIN, 0}, {wake, POLLIN, 0}};
    while (!stopping) {
        bool clientsChanged = false;
        bool activeChanged = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(x.raw())) {
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                if (e->window != x.root())
                    break;
                if (e->atom == clientList || e->atom == wmCheck)
                    clientsChanged = true;
                if (e->atom == activeWindow || e->atom == wmCheck)
                    activeChanged = true;
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                // Replies to pings come back to the root window, where everyone watching its children sees them.
                const auto *e = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (e->type == protocols && e->format == 32 && e->data.data32[0] == ping)
                    hang.pongReceived(e->data.data32[2], e->data.data32[1]);
                break;
            }
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
                // Without a window manager the mapped top-level windows are the list.
                if (!managed)
                    clientsChanged = activeChanged = true;
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (!x.isOpen())
            return;
        if (clientsChanged) {
            clientsGeneration.fetch_add(1);
            managed = x.hasWindowManager();
            const std::set<std::int32_t> now = pidsOf(x.describe(x.clientWindows(managed), false));
            for (std::int32_t pid : now)
                if (!appPids.count(pid))
                    post(&Workspace::applicationLaunched, pid);
            for (std::int32_t pid : appPids)
                if (!now.count(pid))
                    post(&Workspace::applicationTerminated, pid);
            appPids = now;
        }
        if (activeChanged) {
            const std::int32_t pid = pidOfWindow(x, x.activeWindow(managed));
            if (pid != activePid && pid > 0)
                post(&Workspace::applicationActivated, pid);
            activePid = pid;
            publishedActivePid = managed ? pid : -1;
        }
        // The round trips above may have read new events into the connection's queue, where poll() can't see them.
        if (clientsChanged || activeChanged)
            continue;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            eventfd_t ignored = 0;
            eventfd_read(wake, &ignored);
        }
    }
}

Workspace &Workspace::shared()
{
    static Workspace *const instance = [] {
        auto *workspace = new Workspace();
        if (QCoreApplication *app = QCoreApplication::instance(); app && workspace->thread() != app->thread())
            workspace->moveToThread(app->thread());
        return workspace;
    }();
    return *instance;
}

Workspace::Workspace() : Workspace(Options())
{}

Workspace::Workspace(Options options) : d(std::make_unique<Private>(this, std::move(options)))
{
    if (d->query.isOpen())
        d->startWatching();
}

Workspace::~Workspace()
{
    d->stopping = true;
    if (d->watcher.joinable()) {
        eventfd_write(d->wake, 1);
        d->watcher.join();
    }
    if (d->wake >= 0)
        close(d->wake);
}

bool Workspace::isConnected() const
{
    std::lock_guard guard(d->lock);
    return d->query.isOpen();
}

std::vector<AppInfo> Workspace::runningApps()
{
    std::lock_guard guard(d->lock);
    if (!d->query.isOpen())
        return {};
    bool managed = false;
    const std::vector<DesktopWindow> windows = d->windows(true, &managed);
    const std::int32_t activePid = d->pidOfWindow(d->query, d->query.activeWindow(managed));
    return WindowApps::collect(windows, activePid, *d->entries(),
                               [this](std::int32_t pid) { return d->executableOf(pid); });
}

std::optional<AppInfo> Workspace::app(std::int32_t pid)
{
    for (AppInfo &a : runningApps())
        if (a.pid == pid)
            return std::move(a);
    return std::nullopt;
}

std::optional<std::int32_t> Workspace::frontmostPid()
{
    // The watcher follows the active window already: no round trip, and no wait for the lock the sampler takes.
    if (const std::int32_t tracked = d->publishedActivePid; tracked >= 0)
        return tracked > 0 ? std::optional<std::int32_t>(tracked) : std::nullopt;
    std::lock_guard guard(d->lock);
    if (!d->query.isOpen())
        return std::nullopt;
    const std::int32_t pid = d->pidOfWindow(d->query, d->query.activeWindow(d->query.hasWindowManager()));
    return pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt;
}

std::set<std::int32_t> Workspace::hungPids(const std::vector<std::int32_t> &pids)
{
    std::lock_guard guard(d->lock);
    if (!d->query.isOpen() || pids.empty())
        return {};
    // The watcher follows the client list only under a window manager (see frontmostPid).
    const bool followed = d->publishedActivePid >= 0;
    const std::uint64_t generation = d->clientsGeneration;
    if (!followed || d->pingableAt != generation) {
        XcbConnection &x = d->query;
        const std::vector<xcb_window_t> listed = x.clientWindows(x.hasWindowManager());
        const std::vector<DesktopWindow> described = x.describe(listed, false);
        d->pingableWindows.clear();
        for (const DesktopWindow &w : described)
            if (w.supportsPing && w.pid > 0)
                d->pingableWindows.emplace_back(w.pid, w.id);
        // A window its client is still setting up (left out, or without a pid yet) may take pings later.
        const bool settled =
            described.size() == listed.size() &&
            std::all_of(described.begin(), described.end(), [](const DesktopWindow &w) { return w.pid > 0; });
        d->pingableAt = followed && settled ? std::optional<std::uint64_t>(generation) : std::nullopt;
    }
    std::map<std::int32_t, std::vector<std::uint32_t>> pingable;
    // Our own windows are left out: their answer would come from this process's UI thread, which could only tell
    // us it was hung once it no longer is, and each ping would wake that thread and the watcher on every check.
    const std::int32_t self = getpid();
    for (std::int32_t pid : pids)
        if (pid != self)
            pingable[pid];
    for (const auto &[pid, window] : d->pingableWindows)
        if (const auto found = pingable.find(pid); found != pingable.end())
            found->second.push_back(window);
    const HangDetector::Round round = d->hang.update(pingable);
    // To the window's owner (no event mask), as a window manager pings; the owner answers on the root window.
    XcbConnection &x = d->query;
    for (const HangDetector::Ping &p : round.pings)
        x.sendClientMessage(p.window, p.window, x.ewmh()->WM_PROTOCOLS, XCB_EVENT_MASK_NO_EVENT,
                            {x.ewmh()->_NET_WM_PING, p.timestamp, p.window});
    x.flush();
    return round.hung;
}

bool Workspace::terminate(std::int32_t pid)
{
    if (pid <= 1)
        return false;
    {
        std::lock_guard guard(d->lock);
        bool managed = false;
        std::vector<DesktopWindow> closable;
        for (const DesktopWindow &w : d->windowsOf(pid, &managed))
            if (w.supportsDelete)
                closable.push_back(w);
        if (!closable.empty()) {
            XcbConnection &x = d->query;
            const xcb_timestamp_t time = x.serverTime();
            const bool throughManager = managed && x.supports(x.ewmh()->_NET_CLOSE_WINDOW);
            for (const DesktopWindow &w : closable) {
                if (throughManager)
                    xcb_ewmh_request_close_window(x.ewmh(), x.screen(), w.id, time, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
                else
                    x.sendClientMessage(w.id, w.id, x.ewmh()->WM_PROTOCOLS, XCB_EVENT_MASK_NO_EVENT,
                                        {x.wmDeleteWindow(), time});
            }
            return x.flush();
        }
    }
    // No window can be asked to close: the process is.
    return kill(pid, SIGTERM) == 0;
}

bool Workspace::forceTerminate(std::int32_t pid)
{
    if (pid <= 1)
        return false;
    {
        std::lock_guard guard(d->lock);
        if (d->windowsOf(pid).empty())
            return false;
    }
    return kill(pid, SIGKILL) == 0;
}

bool Workspace::activate(std::int32_t pid, std::uint32_t timestamp)
{
    std::lock_guard guard(d->lock);
    XcbConnection &x = d->query;
    bool managed = false;
    const std::vector<DesktopWindow> windows = d->windowsOf(pid, &managed);
    if (windows.empty())
        return false;
    // The app's topmost window that shows in the taskbar, else its topmost window of any kind.
    const DesktopWindow *chosen = nullptr;
    const std::vector<xcb_window_t> stacking = x.stackingOrder(managed);
    for (bool regularOnly : {true, false}) {
        for (auto it = stacking.rbegin(); it != stacking.rend() && !chosen; ++it)
            for (const DesktopWindow &w : windows)
                if (w.id == *it && (!regularOnly || WindowApps::isRegular(w)))
                    chosen = &w;
        if (chosen)
            break;
    }
    if (!chosen)
        chosen = &windows.back();
    const xcb_timestamp_t time = timestamp ? timestamp : x.serverTime();
    if (managed) {
        xcb_ewmh_request_change_active_window(x.ewmh(), x.screen(), chosen->id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, time,
                                              x.activeWindow(true));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.raw(), chosen->id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(x.raw(), XCB_INPUT_FOCUS_PARENT, chosen->id, time);
    }
    return x.flush();
}

bool Workspace::hide(std::int32_t pid)
{
    std::lock_guard guard(d->lock);
    XcbConnection &x = d->query;
    bool managed = false;
    const std::vector<DesktopWindow> windows = d->windowsOf(pid, &managed);
    // Minimising is the window manager's work; without one there is nothing to minimise to.
    if (!managed || windows.empty())
        return false;
    const bool regular = std::any_of(windows.begin(), windows.end(), WindowApps::isRegular);
    for (const DesktopWindow &w : windows)
        if (!regular || WindowApps::isRegular(w))
            x.sendClientMessage(x.root(), w.id, x.wmChangeState(),
                                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                {iconicState});
    return x.flush();
}

bool Workspace::unhide(std::int32_t pid)
{
    std::lock_guard guard(d->lock);
    XcbConnection &x = d->query;
    const std::vector<DesktopWindow> windows = d->windowsOf(pid);
    if (windows.empty())
        return false;
    // Mapping a minimised window is the ICCCM request to bring it back to the normal state.
    for (const DesktopWindow &w : windows)
        if (w.hidden)
            xcb_map_window(x.raw(), w.id);
    return x.flush();
}

bool Workspace::sendKey(std::int32_t pid, std::uint32_t keysym)
{
    std::lock_guard guard(d->lock);
    XcbConnection &x = d->query;
    const std::vector<DesktopWindow> windows = d->windowsOf(pid);
    if (windows.empty())
        return false;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x.raw());
    if (!symbols)
        return false;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    if (code == XCB_NO_SYMBOL)
        return false;
    const xcb_timestamp_t time = x.serverTime();
    for (const DesktopWindow &w : windows) {
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = time;
            event.root = x.root();
            event.event = w.id;
            event.child = XCB_NONE;
            event.same_screen = 1;
            const std::uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(x.raw(), 0, w.id, mask, reinterpret_cast<const char *>(&event));
        }
    }
    return x.flush();
}

Workspace::OpenResult Workspace::openApplication(const QString &bundleID, bool activate)
{
    const std::shared_ptr<const DesktopEntries> entries = d->entries();
    const std::optional<DesktopEntry> entry = entries->byID(bundleID);
    if (!entry)
        return {0, QStringLiteral("No app with the identifier %1 is installed.").arg(bundleID)};
    QString error;
    const std::optional<QStringList> argv = entries->launchArguments(*entry, &error);
    if (!argv)
        return {0, error};
    return DetachedProcess::start(*argv, d->startupEnvironment(activate), entry->workingDirectory);
}

Workspace::OpenResult Workspace::launchApplication(const QStringList &argv, bool activate,
                                                   const QString &workingDirectory)
{
    return DetachedProcess::start(argv, d->startupEnvironment(activate), workingDirectory);
}

bool Workspace::openURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return DetachedProcess::start({d->options.opener, url.toString(QUrl::FullyEncoded)}).ok();
}

void Workspace::reveal(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    auto openFolder = [this, absolute] { openURL(QUrl::fromLocalFile(QFileInfo(absolute).path())); };
    if (d->options.useFileManagerService) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Asked straight away, never whether a file manager is there first (a call that waits): the bus answers at
        // once that there is none, and a file manager that doesn't answer in time counts as none.
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                               fileManagerService, QStringLiteral("ShowItems"));
            const QStringList startup = d->startupEnvironment(true);
            call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}
                 << (startup.isEmpty() ? QString() : startup.first().section(u'=', 1));
            auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [openFolder](QDBusPendingCallWatcher *w) {
                if (w->isError())
                    openFolder();
                w->deleteLater();
            });
            return;
        }
    }
    openFolder();
}

} // namespace corvint
