#pragma once

#include "core/ActionError.h"
#include "core/Executor.h"
#include "core/ProcessGroup.h"
#include "core/ProcessGrouper.h"
#include "core/SamplerControl.h"
#include "core/ServiceItem.h"
#include "core/Snapshot.h"
#include "core/SnapshotListener.h"
#include "core/StartupItem.h"
#include "model/EfficiencyThrottle.h"
#include "model/Histories.h"
#include "model/MenuBarStyle.h"
#include "model/Page.h"
#include "model/PrioritySetter.h"
#include "model/ProcessActionsBackend.h"
#include "model/RankTop.h"
#include "model/ServicesBackend.h"
#include "model/StartupBackend.h"
#include "model/Toast.h"
#include "model/ToolHooks.h"
#include "model/TrayPresence.h"
#include "model/UpdateSpeed.h"
#include "platform/Date.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace corvint {

namespace test {
struct AppModelAccess;
} // namespace test

class Dialogs;
class EfficiencyRegistry;
class SettingsStore;
class Workspace;

// The one model of the user interface: every page, window and the menu-bar item observe it and call it. It owns the
// sampler and decides when and how it runs, takes in each snapshot, keeps the settings, the window state that
// matters for sampling, the current page, the toast on screen and the state the actions on processes, Efficiency
// Mode and the startup and services pages work on.
//
// Main thread only. Published fields announce each assignment with a <field>Changed signal carrying the new value,
// sent after the assignment, equal values included. Settings are written under their keys at every assignment,
// then their effect runs.
class AppModel : public QObject, private SnapshotListener {
    Q_OBJECT

public:
    // The main window as far as sampling cares: on screen; minimized or fully covered; closed or ordered out.
    enum class WindowState { visible, minimized, hidden };

    struct Services {
        std::unique_ptr<SamplerControl> sampler;
        std::unique_ptr<SettingsStore> defaults;
        std::unique_ptr<Dialogs> dialogs;
        // Runs the model's one-shot timers on the main thread; its clock gives the model's times.
        std::unique_ptr<Executor> timers;
        // Announces which app became active and tells the frontmost one; none: the model hears of no activation and
        // knows of no frontmost app.
        Workspace *workspace = nullptr;

        // Each of the following, when left empty, is the real one.
        std::unique_ptr<ProcessActionsBackend> actions;
        std::unique_ptr<EfficiencyThrottle> throttle;
        std::unique_ptr<PrioritySetter> priority;
        // Where the processes in Efficiency Mode are recorded for the sampler.
        EfficiencyRegistry *registry = nullptr;
        // The pid of the frontmost app; the workspace's.
        std::function<std::optional<std::int32_t>()> frontmostPid;
        // The pids playing sound.
        std::function<std::set<std::int32_t>()> pidsPlaying;
        // Runs blocking work off the main thread: the global thread pool.
        std::function<void(std::function<void()>)> background;

        // Where startup items and services come from; none: there are none to list.
        std::shared_ptr<StartupBackend> startup;
        std::shared_ptr<ServicesBackend> servicesLoader;
    };

    // Reads the settings and takes over the sampler's snapshots; does not start sampling.
    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // Intake of snapshots.
    const Snapshot &snapshot() const { return *m_snapshot; }
    // One process of snapshot(), kept alive with the whole snapshot as long as the pointer is held: a page holds the
    // processes it shows this way rather than copying each of them.
    std::shared_ptr<const ProcSample> sharedProcess(std::size_t index) const
    {
        return std::shared_ptr<const ProcSample>(m_snapshot, &m_snapshot->processes[index]);
    }
    // When the last snapshot was taken in; the distant past before the first.
    Date snapshotAt() const { return m_snapshotAt; }
    // The groups of the last snapshot that had processes; grouped when first asked for after a snapshot.
    const std::vector<ProcessGroup> &groups() const;
    // One group of groups(), kept alive with the whole list as long as the pointer is held: a page holds the groups
    // it shows this way rather than copying each of them.
    std::shared_ptr<const ProcessGroup> sharedGroup(std::size_t index) const
    {
        const std::vector<ProcessGroup> &all = groups();
        return std::shared_ptr<const ProcessGroup>(m_groups, &all[index]);
    }
    // rankTop() of groups() by the figure. While nothing has asked for groups() since the snapshot came in, only the
    // groups listed are built: a list of five costs no grouping of every process. One list per figure and count until
    // the processes change, shared rather than copied: a group may hold thousands of processes.
    std::shared_ptr<const std::vector<RankedGroup>> top(GroupFigure figure, int count = 5) const;
    // How many of groups() are in the apps section, worked out the same way; on the Processes page, which lists
    // them all, from groups() itself.
    std::size_t appCount() const;
    const Histories &history() const { return m_history; }

    // Sampling and the window.
    WindowState windowState() const { return m_windowState; }
    // A state that differs from the current one is taken, published as windowShowing and applied to sampling.
    void setWindowState(WindowState state);
    bool windowShowing() const { return m_windowShowing; }
    // Starts or stops the sampler for the current speed, window state, panel and menu-bar item; every call starts
    // or stops it again.
    void applySampling();
    // The per-process figures from helper programs that the shown page needs: the process tables show network and
    // power, App History the network totals, the Performance page the network rates on an interface's pane only.
    // None while the window doesn't show; the menu-bar panel ranks by processor or memory only.
    SamplerControl::Figures wantedFigures() const;

    // Pages.
    Page page() const { return m_page; }
    void setPage(Page page);
    // Makes the page current, announces it on pageChanges and loads the startup items or services it lists.
    void show(Page page);
    // Selects the process on the All Processes page, whichever page showed, with the window brought forward (also
    // from the tray, the window closed).
    void showDetails(std::int32_t pid);

    // Settings.
    UpdateSpeed speed() const { return m_speed; }
    void setSpeed(UpdateSpeed speed);
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    void setAlwaysOnTop(bool on);
    bool heatMap() const { return m_heatMap; }
    void setHeatMap(bool on);
    bool hotkeyEnabled() const { return m_hotkeyEnabled; }
    void setHotkeyEnabled(bool on);
    bool keepRunningInBackground() const { return m_keepRunningInBackground; }
    void setKeepRunningInBackground(bool on);
    Page startPage() const { return m_startPage; }
    void setStartPage(Page page);
    bool cpuShowsCores() const { return m_cpuShowsCores; }
    void setCpuShowsCores(bool on);
    bool groupByType() const { return m_groupByType; }
    void setGroupByType(bool on);
    bool menuBarEnabled() const { return m_menuBarEnabled; }
    void setMenuBarEnabled(bool on);
    MenuBarStyle menuBarStyle() const { return m_menuBarStyle; }
    void setMenuBarStyle(MenuBarStyle style);

    // Toasts and alerts.
    const std::optional<QString> &banner() const { return m_banner; }
    const std::optional<Toast> &toast() const { return m_toast; }
    // Shows the toast in place of any other and clears it after `seconds`.
    void notify(Toast toast, double seconds);
    // Clears the toast with this id, when it is still the one shown (its view's dismissal); a toast that has
    // replaced it, say one its action showed, stays.
    void dismissToast(const QUuid &id);
    // Reports a failed action in an alert titled `title`; a cancellation shows nothing.
    void fail(const ActionError &error, const QString &title);
    void inform(const QString &title, const QString &text);
    // True when the user chose `button` over "Cancel".
    bool confirm(const QString &title, const QString &text, const QString &button, bool destructive);

    // Efficiency Mode state.
    const std::set<QString> &efficientKeys() const { return m_efficientKeys; }
    void setEfficientKeys(std::set<QString> keys);
    const std::set<std::int32_t> &efficientPids() const { return m_efficientPids; }
    void setEfficientPids(std::set<std::int32_t> pids);
    const std::set<std::int32_t> &efficientMembers() const { return m_efficientMembers; }
    void setEfficientMembers(std::set<std::int32_t> pids);
    const std::set<QString> &efficiencyPaused() const { return m_efficiencyPaused; }
    void setEfficiencyPaused(std::set<QString> ids);
    // Brings the processes the Efficiency Mode choices cover in line with the current snapshot and front app:
    // background priority and the registry for the user's chosen processes, the throttle for those it may hold,
    // nothing while their app is in front or plays sound. Changes only: a pass that finds everything in place makes
    // no call.
    void applyEfficiency();
    // A group is in Efficiency Mode as a whole or through one of its processes.
    bool isEfficient(const ProcessGroup &group) const;
    bool isEfficient(std::int32_t pid) const;
    // Puts a whole app or process group in or out of Efficiency Mode; remembered across launches.
    void setEfficiency(const ProcessGroup &group, bool on);
    // Puts single processes in or out of Efficiency Mode until they end; `title` names them in the messages. Taking
    // a process out also takes out the apps in Efficiency Mode as a whole that it belongs to.
    void setEfficiency(const std::vector<ProcSample> &processes, bool on, const QString &title);
    // "app:" and the app's bundle id, bundle path or name; "prog:" and the leader's path or name.
    static QString efficiencyKey(const ProcessGroup &group);
    void saveEfficientKeys();
    // Lifts every effect of Efficiency Mode from every process; the choices stay.
    void releaseEfficiency();

    // Actions on processes. `title` names the processes in the messages, isolated from the words around it.
    // Asks an app to quit, or ends a group of processes; a second request for the same app within a minute, or one
    // for an app that doesn't respond, force-quits it.
    void endTask(const ProcessGroup &group);
    void forceQuit(const ProcessGroup &group);
    // Ends the processes (with their descendants when `tree`), after asking where that is risky; refused processes
    // are ended with an administrator's rights. force none: forced when asked before, else polite.
    void endProcesses(const std::vector<ProcSample> &processes, const QString &title, bool tree,
                      std::optional<bool> force);
    // An end with an administrator's rights is under way (its password prompt may be showing); the menu's End
    // items wait for it.
    bool endingAsAdministrator() const { return m_endingAsAdministrator; }
    void suspend(const std::vector<ProcSample> &processes, const QString &title, bool resume);
    void restart(const ProcessGroup &group);

    // Startup items and services state.
    bool startupLoading() const { return m_startupLoading; }
    void setStartupLoading(bool on);
    bool loginItemsDenied() const { return m_loginItemsDenied; }
    void setLoginItemsDenied(bool on);
    bool startupFullyReadable() const { return m_startupFullyReadable; }
    void setStartupFullyReadable(bool on);
    bool servicesLoading() const { return m_servicesLoading; }
    void setServicesLoading(bool on);
    const std::set<QString> &startupBusy() const { return m_startupBusy; }
    void setStartupBusy(std::set<QString> ids);
    const std::vector<StartupItem> &startupItems() const { return m_startupItems; }
    void setStartupItems(std::vector<StartupItem> items);
    const std::vector<ServiceItem> &services() const { return m_services; }
    // managerRunning: whether a service manager answered the load that gave the list.
    void setServices(std::vector<ServiceItem> services, bool managerRunning = true);
    // False once a load found no service manager to ask: then there are no services at all, not just none listed.
    bool servicesManagerRunning() const { return m_servicesManagerRunning; }
    // What the startup-items engine can tell on this system; the system's when there is no engine.
    StartupLoader::Capabilities startupCapabilities() const;
    // When a load of the startup items or the services goes ahead.
    enum class Reload {
        // Unless the list is recent or a load runs.
        ifStale,
        // Whatever the list's age, unless a load runs.
        evenIfRecent,
        // Whatever the list's age, beside a load that runs: the caller has just changed the items, which the load
        // under way may have read before. The services never load twice at once, and take it as evenIfRecent.
        besideRunning,
    };
    // Loads the startup items in the background as `reload` says; recent: at most 30 s old. `then` runs on the main
    // thread when the request is done, also when skipped.
    void loadStartup(Reload reload, std::function<void()> then);
    // Loads the services in the background as `reload` says; recent: at most 10 s old. `then` runs after the new list
    // is published; a skipped load never runs it.
    void loadServices(Reload reload, std::function<void()> then);
    // Starts, stops or restarts the service in the background; `then` gets the outcome on the main thread, and is
    // dropped when the model has gone by then.
    void performService(ServicesLoader::Verb verb, const ServiceItem &service, std::function<void(ActionResult)> then);
    // Switches the items that can be switched here, aren't already so and aren't busy, then reloads and reports.
    // `title` names the items in the messages, isolated from the words around it.
    void setStartup(const std::vector<StartupItem> &items, bool on, const QString &title);
    // Takes away the launch files of items whose app is gone, after asking, then reloads and reports.
    void removeStartup(const std::vector<StartupItem> &items, const QString &title);

    bool hotkeyTaken() const { return m_hotkeyTaken; }
    void setHotkeyTaken(bool taken);

    SamplerControl &sampler() { return *m_sampler; }
    // Where every setting is read and written; also for the settings other parts keep.
    SettingsStore &defaults() { return *m_defaults; }
    Executor &timers() { return *m_timers; }
    const Clock &clock() const { return m_timers->clock(); }

    // Whether the Performance page shows a network interface's pane: set by the page as its pane changes.
    bool networkPaneShown() const { return m_networkPaneShown; }
    void setNetworkPaneShown(bool shown);
    // Whether it shows the memory pane, whose list ranks processes by their memory: set by the page likewise.
    bool memoryPaneShown() const { return m_memoryPaneShown; }
    void setMemoryPaneShown(bool shown);

    // Whether the menu-bar item's panel is open: set by the item, which calls applySampling() when it changes.
    bool menuPanelOpen() const { return m_menuPanelOpen; }
    void setMenuPanelOpen(bool open) { m_menuPanelOpen = open; }
    // The menu-bar item, which tells whether it shows (none: it shows as the setting says); set by the application
    // delegate for as long as the item lives. A desktop without a tray shows none, and sampling then goes as with
    // the item off.
    void setTrayItem(const TrayPresence *item) { m_trayItem = item; }
    const TrayPresence *trayItem() const { return m_trayItem; }
    // The pid the All Processes page selects when it is next shown.
    std::optional<std::int32_t> pendingDetailsPid;

    // What the developer tools and the tests change in the model's behaviour.
    ToolHooks &toolHooks() { return m_toolHooks; }
    const ToolHooks &toolHooks() const { return m_toolHooks; }
    // When each pid was last asked to quit or end; forgotten once the process is gone or after 60 s.
    const std::map<std::int32_t, Date> &quitRequests() const { return quitRequested; }
    // Pids the user suspended.
    const std::set<std::int32_t> &suspendedByUser() const { return userSuspended; }
    // When the startup items and the services were last loaded; distantPast before the first load.
    Date startupLoadTime() const { return startupLoadedAt; }
    Date servicesLoadTime() const { return servicesLoadedAt; }

signals:
    // Once per snapshot taken in, after the model is up to date.
    void ticks();
    // Sent by show(); the main window switches to the page.
    void pageChanges(corvint::Page page);
    // Sent by showDetails() before it switches the page: the main window comes forward.
    void windowWanted();

    void windowShowingChanged(bool showing);
    void pageChanged(corvint::Page page);
    void speedChanged(corvint::UpdateSpeed speed);
    void alwaysOnTopChanged(bool on);
    void heatMapChanged(bool on);
    void hotkeyEnabledChanged(bool on);
    // Sent after the hotkey setting is stored: the global shortcut is registered again or released.
    void hotkeySettingApplied();
    void keepRunningInBackgroundChanged(bool on);
    void startPageChanged(corvint::Page page);
    void cpuShowsCoresChanged(bool on);
    void groupByTypeChanged(bool on);
    void menuBarEnabledChanged(bool on);
    void menuBarStyleChanged(corvint::MenuBarStyle style);
    // Sent after either menu-bar setting changed and sampling follows it: the menu-bar item shows the change.
    void menuBarSettingApplied();
    void bannerChanged(const std::optional<QString> &banner);
    void toastChanged(const std::optional<corvint::Toast> &toast);
    void efficientKeysChanged(const std::set<QString> &keys);
    void efficientPidsChanged(const std::set<std::int32_t> &pids);
    void efficientMembersChanged(const std::set<std::int32_t> &pids);
    void efficiencyPausedChanged(const std::set<QString> &ids);
    void startupLoadingChanged(bool on);
    void loginItemsDeniedChanged(bool on);
    void startupFullyReadableChanged(bool on);
    void servicesLoadingChanged(bool on);
    void startupBusyChanged(const std::set<QString> &ids);
    void startupItemsChanged(const std::vector<corvint::StartupItem> &items);
    void servicesChanged(const std::vector<corvint::ServiceItem> &services);
    void endingAsAdministratorChanged(bool on);
    void hotkeyTakenChanged(bool taken);

private:
    void readSettings();
    // The sampler's tick.
    void takeSnapshot(Snapshot snapshot) override;
    // A system-detail tick's count gives way to the stored list's (see takeSnapshot): the sampler counts only while
    // there is no list. Tells it on change only.
    void updateProcessCounting();
    // Tells the sampler wantedFigures() on change only.
    void updateWantedFigures();
    void setBanner(std::optional<QString> banner);
    void setToast(std::optional<Toast> toast);
    void clearToast();
    void writeBool(const QString &key, bool value);
    void wake(const std::vector<ProcSample> &processes);
    // What Efficiency Mode does to the group, as its toast says it after the title.
    QString efficiencyEffect(const ProcessGroup &group) const;
    void refreshSoon();
    // The end's last steps, on the main thread: its toast or alert, and an early sample. `title` as shown.
    void endFinished(const QString &title, bool forced, bool asAdministrator, const ActionResult &result);
    void setEndingAsAdministrator(bool on);
    // Reports a switch or a removal; `title` as shown.
    void startupFinished(const std::vector<QString> &ids, bool on, std::optional<ActionError> failure,
                         const QString &title);
    void removalFinished(const std::vector<QString> &ids, std::optional<ActionError> failure, const QString &title);

    // Tests set up the state a session would have built (test::AppModelAccess).
    friend struct test::AppModelAccess;

    std::map<std::int32_t, Date> quitRequested;
    // Processes given the background priority for Efficiency Mode: pid to process start time.
    std::map<std::int32_t, Date> prioritised;
    std::set<std::int32_t> userSuspended;
    Date startupLoadedAt = distantPast;
    Date servicesLoadedAt = distantPast;

    std::unique_ptr<SamplerControl> m_sampler;
    bool m_countsProcesses = true;
    // What the sampler was last told; it wants every figure until told otherwise.
    SamplerControl::Figures m_wantedFigures;
    bool m_networkPaneShown = false;
    bool m_memoryPaneShown = false;
    std::unique_ptr<SettingsStore> m_defaults;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<Executor> m_timers;
    // Shared with an end that waits for its password prompt off the main thread.
    std::shared_ptr<ProcessActionsBackend> m_actions;
    std::unique_ptr<EfficiencyThrottle> m_throttle;
    std::unique_ptr<PrioritySetter> m_priority;
    EfficiencyRegistry *m_registry = nullptr;
    std::function<std::optional<std::int32_t>()> m_frontmostPid;
    std::function<std::set<std::int32_t>()> m_pidsPlaying;
    std::function<void(std::function<void()>)> m_background;
    std::shared_ptr<StartupBackend> m_startup;
    std::shared_ptr<ServicesBackend> m_servicesLoader;
    // How work running off the main thread hands its results back: through the model's executor while the model
    // lives, and not at all once it has gone. The model's own executor rather than MainQueue, so tests can step it.
    struct MainLine {
        std::mutex mutex;
        Executor *executor = nullptr;

        void post(std::function<void()> fn)
        {
            std::lock_guard lock(mutex);
            if (executor)
                executor->post(std::move(fn));
        }
    };
    std::shared_ptr<MainLine> m_mainLine;

    // Never null. A new list of processes comes in a new object; a tick without one changes the rest in place, and the
    // processes, which pages share, keep their addresses.
    std::shared_ptr<Snapshot> m_snapshot = std::make_shared<Snapshot>(Snapshot::empty());
    Date m_snapshotAt = distantPast;
    // Never null; replaced whole, never changed in place, since pages share it.
    // The grouping of the current processes; none until asked for, so an old one holds no memory meanwhile.
    mutable std::shared_ptr<const std::vector<ProcessGroup>> m_groups =
        std::make_shared<const std::vector<ProcessGroup>>();
    struct Ranking {
        GroupFigure figure;
        int count;
        std::shared_ptr<const std::vector<RankedGroup>> top;
    };
    // The rankings asked for since the processes last changed.
    mutable std::vector<Ranking> m_rankings;
    // The rows the last grouping, ranking or count drafted, for the next table: only the processes that started,
    // ended or moved, and those placed through them, are placed again, and where none did the ranking only sums
    // figures again.
    mutable ProcessGrouper::Memo m_groupingMemo;
    Histories m_history;
    WindowState m_windowState = WindowState::hidden;
    bool m_windowShowing = false;
    Page m_page = Page::processes;

    UpdateSpeed m_speed = UpdateSpeed::normal;
    bool m_alwaysOnTop = false;
    bool m_heatMap = true;
    bool m_hotkeyEnabled = true;
    bool m_keepRunningInBackground = true;
    Page m_startPage = Page::processes;
    bool m_cpuShowsCores = false;
    bool m_groupByType = true;
    bool m_menuBarEnabled = true;
    MenuBarStyle m_menuBarStyle = MenuBarStyle::cpuGraph;

    std::optional<QString> m_banner;
    std::optional<Toast> m_toast;
    Executor::Handle m_bannerTimer;

    std::set<QString> m_efficientKeys;
    std::set<std::int32_t> m_efficientPids;
    std::set<std::int32_t> m_efficientMembers;
    std::set<QString> m_efficiencyPaused;
    // What the throttle was last told to hold.
    std::map<std::int32_t, Date> m_throttled;

    bool m_startupLoading = false;
    bool m_loginItemsDenied = false;
    bool m_startupFullyReadable = true;
    bool m_servicesLoading = false;
    bool m_endingAsAdministrator = false;
    std::set<QString> m_startupBusy;
    std::vector<StartupItem> m_startupItems;
    std::vector<ServiceItem> m_services;
    bool m_servicesManagerRunning = true;
    bool m_hotkeyTaken = false;
    bool m_menuPanelOpen = false;
    const TrayPresence *m_trayItem = nullptr;
    ToolHooks m_toolHooks;
};

} // namespace corvint
