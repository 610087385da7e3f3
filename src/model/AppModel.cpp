/*
 * Holds the state behind the user interface: settings, page, latest snapshot, toasts, Efficiency
 * Mode, startup items and services. Window, page, speed and menu-bar changes go down to the
 * sampler through applySampling() and updateWantedFigures(), which settle how often and how fully
 * it samples. Snapshots come up through takeSnapshot(), which stores them and emits ticks();
 * groups(), top() and appCount() then work from the stored snapshot on demand and share its
 * caches. Setters store a value before they emit, so a slot that reads the model finds the new
 * one.
 */
#include "model/AppModel.h"

#include "core/Clock.h"
#include "core/EfficiencyRegistry.h"
#include "core/ProcessGrouper.h"
#include "core/UITiming.h"
#include "model/Dialogs.h"
#include "model/EfficiencyThrottle.h"
#include "model/PrioritySetter.h"
#include "model/ProcessActionsBackend.h"
#include "model/ServicesBackend.h"
#include "model/StartupBackend.h"
#include "platform/AudioActivity.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Workspace.h"

#include <QThreadPool>

#include <algorithm>

namespace corvint {

namespace {

// Seconds after which a quit request is forgotten although its process still runs.
constexpr double kQuitRequestLifetime = 60.0;
// Snapshots between two timing reports, and also the divisor for their per-tick averages.
constexpr std::int64_t kTimingReportEvery = 20;

} // namespace

// Takes over the given services and puts system defaults in place of several that were left empty.
// The sampler and the settings store have no default and are used right here, so they must be
// given.
AppModel::AppModel(Services services, QObject *parent)
    : QObject(parent),
      m_sampler(std::move(services.sampler)),
      m_defaults(std::move(services.defaults)),
      m_dialogs(std::move(services.dialogs)),
      m_timers(std::move(services.timers)),
      m_actions(services.actions ? std::move(services.actions) : ProcessActionsBackend::system()),
      m_throttle(services.throttle ? std::move(services.throttle) : EfficiencyThrottle::system()),
      m_priority(services.priority ? std::move(services.priority) : PrioritySetter::system()),
      m_registry(services.registry ? services.registry : &EfficiencyRegistry::shared()),
      m_frontmostPid(std::move(services.frontmostPid)),
      m_pidsPlaying(services.pidsPlaying ? std::move(services.pidsPlaying) : &AudioActivity::pidsPlaying),
      m_background(std::move(services.background)),
      m_startup(std::move(services.startup)),
      m_servicesLoader(std::move(services.servicesLoader)),
      m_mainLine(std::make_shared<MainLine>())
{
    m_mainLine->executor = m_timers.get();
    if (!m_frontmostPid) {
        // The QPointer turns null when the workspace is destroyed; from then on the answer is that
        // no app is frontmost.
        m_frontmostPid = [workspace = QPointer<Workspace>(services.workspace)]() -> std::optional<std::int32_t> {
            return workspace ? workspace->frontmostPid() : std::nullopt;
        };
    }
    // Without a given runner, background work goes to Qt's global thread pool and so runs off the
    // calling thread.
    if (!m_background)
        m_background = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
    readSettings();
    // setPage() rather than show(): the start page neither emits pageChanges nor loads startup
    // items or services here.
    setPage(m_startPage);
    // A newly frontmost app leaves Efficiency Mode at once rather than at the next tick.
    if (services.workspace)
        connect(services.workspace, &Workspace::applicationActivated, this, [this] { applyEfficiency(); });
    // Comes last, so that the listener is registered only once the settings and the page are in
    // place.
    m_sampler->setListener(this);
}

AppModel::~AppModel()
{
    {
        // m_mainLine is shared and may outlive the model. Clearing the executor under the mutex
        // means that a holder who takes the lock later finds null, not a pointer to destroyed
        // timers.
        std::lock_guard lock(m_mainLine->mutex);
        m_mainLine->executor = nullptr;
    }
    m_bannerTimer.cancel();
    // Detached here, while all members still exist, since the sampler would otherwise keep a
    // pointer to a destroyed model.
    m_sampler->setListener(nullptr);
}

void AppModel::readSettings()
{
    // Assigns the members directly, so loading neither emits signals nor writes values back. A
    // missing or unknown raw value falls back to the default given beside it.
    const SettingsStore &d = *m_defaults;
    m_speed = updateSpeedFromRawValue(d.string(SettingsKeys::speed).value_or(QString())).value_or(UpdateSpeed::normal);
    m_alwaysOnTop = d.boolValue(SettingsKeys::alwaysOnTop);
    // strictBool() can return nothing, which is what lets a setting without a stored value start
    // as true.
    m_heatMap = d.strictBool(SettingsKeys::heatMap).value_or(true);
    m_hotkeyEnabled = d.strictBool(SettingsKeys::hotkey).value_or(true);
    m_keepRunningInBackground = d.strictBool(SettingsKeys::keepRunning).value_or(true);
    m_startPage = pageFromRawValue(d.string(SettingsKeys::startPage).value_or(QString())).value_or(Page::processes);
    m_cpuShowsCores = d.boolValue(SettingsKeys::cpuCores);
    m_menuBarEnabled = d.strictBool(SettingsKeys::menuBar).value_or(true);
    m_groupByType = d.strictBool(SettingsKeys::groupByType).value_or(true);
    m_menuBarStyle = menuBarStyleFromRawValue(d.string(SettingsKeys::menuBarStyle).value_or(QString()))
                         .value_or(MenuBarStyle::cpuGraph);
    const QStringList keys = d.stringList(SettingsKeys::efficientKeys).value_or(QStringList());
    m_efficientKeys = std::set<QString>(keys.begin(), keys.end());
}

void AppModel::writeBool(const QString &key, bool value)
{
    m_defaults->set(key, value);
}

// MARK: Sampling and the window

void AppModel::setWindowState(WindowState state)
{
    if (state == m_windowState)
        return;
    m_windowState = state;
    m_windowShowing = state == WindowState::visible;
    // Sent on every change of state, so a move between two states that are both not visible sends
    // false again.
    emit windowShowingChanged(m_windowShowing);
    applySampling();
}

void AppModel::applySampling()
{
    // Having no interval means that sampling is to stop, except in demo mode, which then runs at
    // 1.0.
    const std::optional<double> interval = samplingInterval(m_speed);
    using Detail = SamplerControl::Detail;
    // Done before the early returns, so the sampler has the right figures even if it is stopped
    // now and started later.
    updateWantedFigures();
    if (m_toolHooks.demo()) {
        m_sampler->start(interval.value_or(1.0), Detail::full);
        return;
    }
    if (!interval) {
        m_sampler->stop();
        return;
    }
    updateProcessCounting();
    // The order matters: a visible window, an open panel or a full-sampling tool gets full detail,
    // and only without these does a minimized window or the menu bar settle for system figures.
    // While no tray item is set, the menu-bar setting alone decides. Whatever changes one of these
    // inputs must call applySampling() again.
    if (m_windowState == WindowState::visible || m_menuPanelOpen || m_toolHooks.fullSampling())
        m_sampler->start(*interval, Detail::full);
    else if (m_windowState == WindowState::minimized || (m_menuBarEnabled && (!m_trayItem || m_trayItem->isShowing())))
        m_sampler->start(*interval, Detail::system);
    else
        m_sampler->stop();
}

// Picks the optional figures the sampler should gather for what is on show. An open menu-bar panel
// turns on the last one, memory, whatever the page or window state.
SamplerControl::Figures AppModel::wantedFigures() const
{
    using Figures = SamplerControl::Figures;
    // The menu-bar panel may rank its list by memory.
    const bool panel = m_menuPanelOpen;
    // Full sampling with the window away is a tool's, which shows the pages all the same.
    if (m_windowState != WindowState::visible && !m_toolHooks.fullSampling())
        return Figures{false, false, false, panel};
    // Without a default label, so that a compiler can warn when a new page is not handled here.
    switch (m_page) {
    case Page::processes:
        return Figures{true, true, false, true};
    case Page::details:
        // Its Priority column and its menu's priority check show every process's.
        return Figures{true, true, true, true};
    case Page::appHistory:
        return Figures{true, false, false, panel};
    case Page::performance:
        // The first figure follows the network pane and the last the memory pane, so opening or
        // closing a pane has to call updateWantedFigures().
        return Figures{m_networkPaneShown, false, false, m_memoryPaneShown || panel};
    case Page::startup:
        // Each item's impact weighs its processes' memory.
        return Figures{false, false, false, true};
    case Page::services:
    case Page::settings:
        break;
    }
    return Figures{false, false, false, panel};
}

void AppModel::updateWantedFigures()
{
    const SamplerControl::Figures wanted = wantedFigures();
    // Only a change reaches the sampler, so m_wantedFigures has to stay equal to what it was last
    // told.
    if (wanted == m_wantedFigures)
        return;
    m_wantedFigures = wanted;
    m_sampler->setWantedFigures(wanted);
}

// MARK: Pages

void AppModel::setPage(Page page)
{
    m_page = page;
    emit pageChanged(page);
    // Must follow the assignment to m_page, which wantedFigures() reads.
    updateWantedFigures();
}

void AppModel::setNetworkPaneShown(bool shown)
{
    m_networkPaneShown = shown;
    updateWantedFigures();
}

void AppModel::setMemoryPaneShown(bool shown)
{
    m_memoryPaneShown = shown;
    updateWantedFigures();
}

// Does what setPage() does, then emits pageChanges and asks for the page's own data where it has
// any to load.
void AppModel::show(Page page)
{
    setPage(page);
    emit pageChanges(page);
    if (page == Page::startup)
        loadStartup(Reload::ifStale, nullptr);
    else if (page == Page::services)
        loadServices(Reload::ifStale, nullptr);
}

void AppModel::showDetails(std::int32_t pid)
{
    // Set before the signals, so that their slots already find the pid.
    pendingDetailsPid = pid;
    emit windowWanted();
    show(Page::details);
}

// MARK: Settings

void AppModel::setSpeed(UpdateSpeed speed)
{
    m_speed = speed;
    emit speedChanged(speed);
    m_defaults->set(SettingsKeys::speed, rawValue(speed));
    // Comes after m_speed is set, because the interval is worked out from it.
    applySampling();
}

void AppModel::setAlwaysOnTop(bool on)
{
    m_alwaysOnTop = on;
    emit alwaysOnTopChanged(on);
    writeBool(SettingsKeys::alwaysOnTop, on);
}

void AppModel::setHeatMap(bool on)
{
    m_heatMap = on;
    emit heatMapChanged(on);
    writeBool(SettingsKeys::heatMap, on);
}

void AppModel::setHotkeyEnabled(bool on)
{
    m_hotkeyEnabled = on;
    emit hotkeyEnabledChanged(on);
    writeBool(SettingsKeys::hotkey, on);
    // Unlike hotkeyEnabledChanged, this comes after the value is written, so a slot that reads the
    // settings store finds the new one.
    emit hotkeySettingApplied();
}

void AppModel::setKeepRunningInBackground(bool on)
{
    m_keepRunningInBackground = on;
    emit keepRunningInBackgroundChanged(on);
    writeBool(SettingsKeys::keepRunning, on);
}

void AppModel::setStartPage(Page page)
{
    m_startPage = page;
    emit startPageChanged(page);
    m_defaults->set(SettingsKeys::startPage, rawValue(page));
}

void AppModel::setCpuShowsCores(bool on)
{
    m_cpuShowsCores = on;
    emit cpuShowsCoresChanged(on);
    writeBool(SettingsKeys::cpuCores, on);
}

void AppModel::setGroupByType(bool on)
{
    m_groupByType = on;
    emit groupByTypeChanged(on);
    writeBool(SettingsKeys::groupByType, on);
}

void AppModel::setMenuBarEnabled(bool on)
{
    m_menuBarEnabled = on;
    emit menuBarEnabledChanged(on);
    writeBool(SettingsKeys::menuBar, on);
    // With the window hidden, the menu bar can be the only reason to sample, so switching it may
    // start or stop the sampler.
    applySampling();
    emit menuBarSettingApplied();
}

void AppModel::setMenuBarStyle(MenuBarStyle style)
{
    m_menuBarStyle = style;
    emit menuBarStyleChanged(style);
    m_defaults->set(SettingsKeys::menuBarStyle, rawValue(style));
    emit menuBarSettingApplied();
}

// MARK: Snapshot intake

void AppModel::takeSnapshot(Snapshot snapshot)
{
    const std::int64_t start = UITiming::now();

    // A snapshot without processes, or with ones still warming, must not replace a list already
    // held: after a tick with 400 processes, a system-only tick keeps those 400. With no list held
    // yet, even a warming one is taken.
    const bool keepProcesses =
        (snapshot.processes.empty() || snapshot.processesWarming) && !m_snapshot->processes.empty();
    if (keepProcesses) {
        // Moved out and back into the same object below, so the processes never move.
        snapshot.processes = std::move(m_snapshot->processes);
        snapshot.apps = std::move(m_snapshot->apps);
        // The counts stay with the kept list, so the two agree. Cached groups and rankings stay
        // valid as well, since they were built from these same processes.
        snapshot.system.processCount = m_snapshot->system.processCount;
        snapshot.system.threadCount = m_snapshot->system.threadCount;
    } else {
        // Grouped when a page asks: most pages list no group, and the ones that list a few get them from top().
        m_groups.reset();
        // Rankings are built from the old processes, so they have to go together with the groups,
        // or top() would answer from an earlier tick.
        m_rankings.clear();
    }

    // m_snapshot is still the previous snapshot here. While its time is distantPast, the incoming
    // figures are left out of the history.
    if (m_snapshot->time != distantPast)
        m_history.append(snapshot.system);
    // A new process list gets a new object, so whoever holds the old pointer keeps the old list
    // intact. A kept list is updated in place, and holders see the new system figures.
    if (keepProcesses)
        *m_snapshot = std::move(snapshot);
    else
        m_snapshot = std::make_shared<Snapshot>(std::move(snapshot));
    // Reads m_snapshot, so it has to follow the assignment above.
    updateProcessCounting();

    applyEfficiency();

    const Date now = clock().wall();
    m_snapshotAt = now;
    if (!quitRequested.empty()) {
        // A request made at 100 is dropped at 160, or sooner if its pid is missing from the
        // process list.
        std::erase_if(quitRequested, [&](const auto &entry) {
            const auto &[pid, asked] = entry;
            const bool present = std::any_of(m_snapshot->processes.begin(), m_snapshot->processes.end(),
                                             [pid = pid](const ProcSample &p) { return p.pid == pid; });
            return !present || now - asked >= kQuitRequestLifetime;
        });
    }

    emit ticks();

    // The measured time includes slots that ticks() called directly.
    UITiming::add("ingest(publish)", start);
    if (UITiming::countTick() % kTimingReportEvery == 0)
        UITiming::report(kTimingReportEvery);
}

// Groups the processes on the first call and caches the result until takeSnapshot() takes a new
// list. The reference points into that cache, so don't hold it across a snapshot.
const std::vector<ProcessGroup> &AppModel::groups() const
{
    if (!m_groups) {
        const std::int64_t grouping = UITiming::now();
        m_groups = std::make_shared<const std::vector<ProcessGroup>>(
            ProcessGrouper::group(m_snapshot->processes, m_snapshot->apps, m_groupingMemo));
        UITiming::add("group", grouping);
    }
    return *m_groups;
}

// Returns the cached ranking if the same figure and count were asked for since the last new
// process list. Otherwise it ranks the groups if they exist already, or has ProcessGrouper build
// just the leading ones. The returned pointer stays valid after the cache is cleared.
std::shared_ptr<const std::vector<RankedGroup>> AppModel::top(GroupFigure figure, int count) const
{
    for (const Ranking &ranking : m_rankings) {
        if (ranking.figure == figure && ranking.count == count)
            return ranking.top;
    }
    const auto metric = [figure](const ProcessGroup &group) { return group.figure(figure); };
    std::vector<RankedGroup> ranked;
    if (m_groups) {
        ranked = rankTop(*m_groups, metric, count);
    } else {
        const std::int64_t ranking = UITiming::now();
        for (ProcessGroup &group :
             ProcessGrouper::top(m_snapshot->processes, m_snapshot->apps, figure, count, m_groupingMemo)) {
            // Read before the group is moved away on the next line.
            const double value = metric(group);
            ranked.push_back({std::move(group), value});
        }
        UITiming::add("top", ranking);
    }
    m_rankings.push_back({figure, count, std::make_shared<const std::vector<RankedGroup>>(std::move(ranked))});
    return m_rankings.back().top;
}

std::size_t AppModel::appCount() const
{
    // The Processes page groups every process on each tick anyway: a count of its own would be a second grouping.
    if (m_groups || m_page == Page::processes) {
        const std::vector<ProcessGroup> &all = groups();
        return std::size_t(std::count_if(all.begin(), all.end(),
                                         [](const ProcessGroup &g) { return g.section == ProcessSection::apps; }));
    }
    // Counts without filling m_groups, so a later groups() call still has to do the grouping.
    return ProcessGrouper::appCount(m_snapshot->processes, m_snapshot->apps, m_groupingMemo);
}

// Has the sampler count processes only while the model holds no process list. m_countsProcesses
// remembers the last request, so the sampler hears of changes only.
void AppModel::updateProcessCounting()
{
    const bool wanted = m_snapshot->processes.empty();
    if (wanted == m_countsProcesses)
        return;
    m_countsProcesses = wanted;
    m_sampler->setCountsProcesses(wanted);
}

// MARK: Toasts and alerts

void AppModel::setBanner(std::optional<QString> banner)
{
    m_banner = std::move(banner);
    emit bannerChanged(m_banner);
}

void AppModel::setToast(std::optional<Toast> toast)
{
    m_toast = std::move(toast);
    emit toastChanged(m_toast);
}

void AppModel::clearToast()
{
    setBanner(std::nullopt);
    setToast(std::nullopt);
}

// Shows a toast, with its text as the banner, and clears both after the given seconds; a negative
// time counts as 0.
void AppModel::notify(Toast toast, double seconds)
{
    setBanner(toast.text);
    setToast(std::move(toast));
    // Without this, a toast that replaces a 5 second one after 2 seconds would be cleared by the
    // old timer 3 seconds later.
    m_bannerTimer.cancel();
    // The timer's task may still run after the model is gone; the QPointer is null by then.
    QPointer<AppModel> weak(this);
    m_bannerTimer = m_timers->postAfter(fromSeconds(std::max(0.0, seconds)), [weak] {
        if (weak)
            weak->clearToast();
    });
}

void AppModel::dismissToast(const QUuid &id)
{
    // A late dismissal of an earlier toast carries another id and leaves the current toast and its
    // timer alone.
    if (!m_toast || m_toast->id != id)
        return;
    m_bannerTimer.cancel();
    clearToast();
}

void AppModel::fail(const ActionError &error, const QString &title)
{
    // Someone who cancelled an action needs no message about it, so it isn't logged either.
    if (error.kind == ActionError::Kind::cancelled)
        return;
    const std::optional<QString> description = error.errorDescription();
    if (m_toolHooks.logAlert(QStringLiteral("fail: ") + description.value_or(QString())))
        return;
    if (!description)
        return;
    // The inform() branch passes the log hook a second time, under its own prefix; the warning
    // goes straight to the dialogs.
    if (error.promptFailed)
        m_dialogs->warn(title, *description);
    else
        inform(title, *description);
}

void AppModel::inform(const QString &title, const QString &text)
{
    if (m_toolHooks.logAlert(QStringLiteral("inform: ") + title))
        return;
    m_dialogs->inform(title, text);
}

bool AppModel::confirm(const QString &title, const QString &text, const QString &button, bool destructive)
{
    // When the hook takes the alert, no dialog opens and confirmAnswer() stands in for the user's
    // choice.
    if (m_toolHooks.logAlert(QStringLiteral("confirm: ") + title))
        return m_toolHooks.confirmAnswer();
    return m_dialogs->confirm(title, text, button, destructive);
}

// MARK: Efficiency Mode state

void AppModel::setEfficientKeys(std::set<QString> keys)
{
    // Changes only the state in memory and tells the slots; nothing is written to the settings
    // here.
    m_efficientKeys = std::move(keys);
    emit efficientKeysChanged(m_efficientKeys);
}

void AppModel::setEfficientPids(std::set<std::int32_t> pids)
{
    // The signal passes the member because the parameter has been moved from.
    m_efficientPids = std::move(pids);
    emit efficientPidsChanged(m_efficientPids);
}

void AppModel::setEfficientMembers(std::set<std::int32_t> pids)
{
    m_efficientMembers = std::move(pids);
    emit efficientMembersChanged(m_efficientMembers);
}

void AppModel::setEfficiencyPaused(std::set<QString> ids)
{
    m_efficiencyPaused = std::move(ids);
    emit efficiencyPausedChanged(m_efficiencyPaused);
}

// MARK: Startup items and services state

void AppModel::setStartupLoading(bool on)
{
    // Emits even if the value is unchanged, so slots must cope with repeats.
    m_startupLoading = on;
    emit startupLoadingChanged(on);
}

void AppModel::setLoginItemsDenied(bool on)
{
    m_loginItemsDenied = on;
    emit loginItemsDeniedChanged(on);
}

void AppModel::setStartupFullyReadable(bool on)
{
    m_startupFullyReadable = on;
    emit startupFullyReadableChanged(on);
}

void AppModel::setServicesLoading(bool on)
{
    m_servicesLoading = on;
    emit servicesLoadingChanged(on);
}

void AppModel::setStartupBusy(std::set<QString> ids)
{
    m_startupBusy = std::move(ids);
    emit startupBusyChanged(m_startupBusy);
}

void AppModel::setStartupItems(std::vector<StartupItem> items)
{
    m_startupItems = std::move(items);
    emit startupItemsChanged(m_startupItems);
}

void AppModel::setServices(std::vector<ServiceItem> services, bool managerRunning)
{
    m_services = std::move(services);
    // Set before the signal, which carries only the list: a slot that also asks for the manager's
    // state must find the matching one.
    m_servicesManagerRunning = managerRunning;
    emit servicesChanged(m_services);
}

void AppModel::setHotkeyTaken(bool taken)
{
    m_hotkeyTaken = taken;
    emit hotkeyTakenChanged(taken);
}

} // namespace corvint
