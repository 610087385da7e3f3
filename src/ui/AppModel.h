#pragma once

#include "core/ActionError.h"
#include "core/Date.h"
#include "core/Executor.h"
#include "core/ProcessGroup.h"
#include "core/SamplerControl.h"
#include "core/Snapshot.h"
#include "ui/Histories.h"
#include "ui/MenuBarStyle.h"
#include "ui/Page.h"
#include "ui/Toast.h"
#include "ui/UpdateSpeed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace corvint {

class Dialogs;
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
class AppModel : public QObject {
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
        // Announces which app became active; none: the model hears of no activation.
        Workspace *workspace = nullptr;
    };

    // Reads the settings and takes over the sampler's snapshots; does not start sampling.
    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // Intake of snapshots.
    const Snapshot &snapshot() const { return m_snapshot; }
    // When the last snapshot was taken in; the distant past before the first.
    Date snapshotAt() const { return m_snapshotAt; }
    // The groups of the last snapshot that had processes.
    const std::vector<ProcessGroup> &groups() const { return m_groups; }
    const Histories &history() const { return m_history; }

    // Sampling and the window.
    WindowState windowState() const { return m_windowState; }
    // A state that differs from the current one is taken, published as windowShowing and applied to sampling.
    void setWindowState(WindowState state);
    bool windowShowing() const { return m_windowShowing; }
    // Starts or stops the sampler for the current speed, window state, panel and menu-bar item; every call starts
    // or stops it again.
    void applySampling();

    // Pages.
    Page page() const { return m_page; }
    void setPage(Page page);
    // Makes the page current, announces it on pageChanges and loads the startup items or services it lists.
    void show(Page page);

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
    // Brings the processes the Efficiency Mode choices cover in line with the current snapshot and front app.
    void applyEfficiency();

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
    void loadStartup(bool force, bool force2, std::function<void()> then);
    void loadServices(bool force, std::function<void()> then);

    bool hotkeyTaken() const { return m_hotkeyTaken; }
    void setHotkeyTaken(bool taken);

    SamplerControl &sampler() { return *m_sampler; }
    // Where every setting is read and written; also for the settings other parts keep.
    SettingsStore &defaults() { return *m_defaults; }
    Executor &timers() { return *m_timers; }
    const Clock &clock() const { return m_timers->clock(); }

    // Set by the application delegate: re-apply the menu-bar item; re-register the global shortcut.
    std::function<void()> onMenuBarChange;
    std::function<void()> onHotkeyChange;
    // Set by the menu-bar item while its panel is open; it calls applySampling() when this changes.
    bool menuPanelOpen = false;
    // The main window, once built; takes its level from alwaysOnTop when built.
    QPointer<QWidget> window;
    // The pid the All Processes page selects when it is next shown.
    std::optional<std::int32_t> pendingDetailsPid;
    // When each pid was last asked to quit or end; forgotten once the process is gone or after 60 s.
    std::map<std::int32_t, Date> quitRequested;
    // Processes given the background priority for Efficiency Mode: pid to process start time.
    std::map<std::int32_t, Date> prioritised;
    // Pids the user suspended.
    std::set<std::int32_t> userSuspended;
    Date startupLoadedAt = distantPast;
    Date servicesLoadedAt = distantPast;

signals:
    // Once per snapshot taken in, after the model is up to date.
    void ticks();
    // Sent by show(); the main window switches to the page.
    void pageChanges(corvint::Page page);

    void windowShowingChanged(bool showing);
    void pageChanged(corvint::Page page);
    void speedChanged(corvint::UpdateSpeed speed);
    void alwaysOnTopChanged(bool on);
    void heatMapChanged(bool on);
    void hotkeyEnabledChanged(bool on);
    void keepRunningInBackgroundChanged(bool on);
    void startPageChanged(corvint::Page page);
    void cpuShowsCoresChanged(bool on);
    void groupByTypeChanged(bool on);
    void menuBarEnabledChanged(bool on);
    void menuBarStyleChanged(corvint::MenuBarStyle style);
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
    void hotkeyTakenChanged(bool taken);

private:
    void readSettings();
    void ingest(Snapshot snapshot);
    void setBanner(std::optional<QString> banner);
    void setToast(std::optional<Toast> toast);
    void clearToast();
    void writeBool(const QString &key, bool value);

    std::unique_ptr<SamplerControl> m_sampler;
    std::unique_ptr<SettingsStore> m_defaults;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<Executor> m_timers;

    Snapshot m_snapshot = Snapshot::empty();
    Date m_snapshotAt = distantPast;
    std::vector<ProcessGroup> m_groups;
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

    bool m_startupLoading = false;
    bool m_loginItemsDenied = false;
    bool m_startupFullyReadable = true;
    bool m_servicesLoading = false;
    std::set<QString> m_startupBusy;
    bool m_hotkeyTaken = false;
};

} // namespace corvint
