// Startup items and services in the application model: loading them off the main thread, switching and removing
// startup items.

#include "model/AppModel.h"

#include "core/OutsideText.h"
#include "model/ServicesBackend.h"
#include "model/StartupBackend.h"
#include "platform/PlatformWords.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"

#include <algorithm>

namespace corvint {

namespace {

// Loads the lists of startup items and services in the background and puts the results into the
// model on the main line. Switching or removing startup items follows one path: mark the ids busy,
// let the loader do the work, load the list again, then clear the marks and report.
// startupFinished and removalFinished judge by the reloaded list first and use the loader's error
// only if the list doesn't show the wanted state. The load times let a call with Reload::ifStale
// skip work done moments ago.
constexpr double kStartupFreshFor = 30;
constexpr double kServicesFreshFor = 10;
constexpr double kToastSeconds = 5;

// A list loaded at most `limit` seconds ago. A clock set back since the load doesn't count as fresh, or nothing
// would be loaded until the clock caught up.
bool isFresh(Date loadedAt, Date now, double limit)
{
    // With a limit of 30 and a load at 100, the list is fresh at 125 (age 25) and at 130, stale at
    // 140, and stale at 90, where the age is -10.
    const double age = now - loadedAt;
    return age >= 0 && age <= limit;
}

bool holdsId(const std::vector<QString> &ids, const QString &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

// Without a loader the answer comes from a static function, so callers needn't test for one.
StartupLoader::Capabilities AppModel::startupCapabilities() const
{
    return m_startup ? m_startup->capabilities() : StartupLoader::systemCapabilities();
}

// Runs then in either case: at once if no load is started, or after the new list is in place. Only
// if the model is gone by the time the load ends is it dropped.
void AppModel::loadStartup(Reload reload, std::function<void()> then)
{
    const bool stale = reload != Reload::ifStale || !isFresh(startupLoadedAt, clock().wall(), kStartupFreshFor);
    // Reload::besideRunning starts a load even while another is under way. The callers below need
    // that after a change: a load begun before it may bring back the old state.
    if (!stale || (reload != Reload::besideRunning && m_startupLoading) || !m_startup) {
        if (then)
            then();
        return;
    }
    setStartupLoading(true);
    // Login items are read if the user has allowed it or if the loader needs no consent for them.
    // Otherwise the load leaves them out.
    const bool includeLoginItems =
        m_defaults->boolValue(SettingsKeys::loginItemsAllowed) || !m_startup->capabilities().loginItemsNeedConsent;
    QPointer<AppModel> weak(this);
    // The process list is copied here on the main line, so the background load doesn't read a
    // snapshot that may be replaced meanwhile.
    m_background([loader = m_startup, line = m_mainLine, processes = m_snapshot->processes, includeLoginItems, weak,
                  then = std::move(then)]() mutable {
        StartupList list = loader->load(processes, includeLoginItems);
        line->post([weak, list = std::move(list), then = std::move(then)]() mutable {
            if (!weak)
                return;
            weak->setStartupItems(std::move(list.items));
            weak->setLoginItemsDenied(list.loginItemsDenied);
            weak->setStartupFullyReadable(list.systemSettingsReadable);
            // Noted before the loading flag clears, so whoever follows that flag sees a load that has ended.
            weak->startupLoadedAt = weak->clock().wall();
            weak->setStartupLoading(false);
            // Called last, so it sees the new items and a cleared loading flag. startupFinished
            // and removalFinished depend on that order.
            if (then)
                then();
        });
    });
}

// Unlike loadStartup, this calls then only after a load that it started itself. A fresh list, a
// running load or a missing loader ends the call without it, so callers can't wait on then in
// those cases.
void AppModel::loadServices(Reload reload, std::function<void()> then)
{
    if (reload == Reload::ifStale && isFresh(servicesLoadedAt, clock().wall(), kServicesFreshFor))
        return;
    // This holds for a forced reload too: two loads of the services never overlap.
    if (m_servicesLoading || !m_servicesLoader)
        return;
    setServicesLoading(true);
    QPointer<AppModel> weak(this);
    m_background([loader = m_servicesLoader, line = m_mainLine, weak, then = std::move(then)]() mutable {
        ServicesLoader::Listing listing = loader->load();
        line->post([weak, listing = std::move(listing), then = std::move(then)]() mutable {
            if (!weak)
                return;
            weak->setServices(std::move(listing.services), listing.managerRunning);
            weak->setServicesLoading(false);
            weak->servicesLoadedAt = weak->clock().wall();
            if (then)
                then();
        });
    });
}

// Turns a selection of startup items on or off. The result isn't taken from the loader's answer
// alone but from the list loaded afterwards.
void AppModel::setStartup(const std::vector<StartupItem> &items, bool on, const QString &named)
{
    const QString title = OutsideText::isolated(named);
    std::vector<StartupItem> kept;
    std::copy_if(items.begin(), items.end(), std::back_inserter(kept), [&](const StartupItem &item) {
        // Leaves out items that can't be switched here, that are already in the wanted state or
        // that another change is working on. If nothing remains, the call ends silently.
        return item.canToggleHere && item.enabled != on && !m_startupBusy.count(item.id);
    });
    if (kept.empty() || !m_startup)
        return;

    std::vector<QString> ids;
    std::set<QString> busy = m_startupBusy;
    for (const StartupItem &item : kept) {
        ids.push_back(item.id);
        busy.insert(item.id);
    }
    // Marked before the background work starts, so a second call for the same items finds them
    // busy and skips them.
    setStartupBusy(std::move(busy));

    QPointer<AppModel> weak(this);
    m_background([loader = m_startup, line = m_mainLine, kept = std::move(kept), on, weak, ids, title] {
        // Keeps the first error only, but still tries the remaining items.
        ActionResult first;
        for (const StartupItem &item : kept) {
            const ActionResult result = loader->setEnabled(item, on);
            if (result && !first)
                first = result;
        }
        line->post([weak, ids, on, first, title] {
            if (!weak)
                return;
            // The ids stay busy until this load is done, so the items aren't released while the
            // list still shows the old state.
            weak->loadStartup(Reload::besideRunning, [weak, ids, on, first, title] {
                if (weak)
                    weak->startupFinished(ids, on, first, title);
            });
        });
    });
}

void AppModel::startupFinished(const std::vector<QString> &ids, bool on, std::optional<ActionError> failure,
                               const QString &title)
{
    // Removes only the ids of this change. With a, b and c busy and a and b finished, c stays
    // marked for its own change.
    std::set<QString> busy = m_startupBusy;
    for (const QString &id : ids)
        busy.erase(id);
    setStartupBusy(std::move(busy));

    // Needed because allInPlace stays true when no item matches: without found, items missing from
    // the list would be reported as switched.
    bool found = false;
    bool allInPlace = true;
    for (const StartupItem &item : m_startupItems) {
        if (!holdsId(ids, item.id))
            continue;
        found = true;
        allInPlace = allInPlace && item.enabled == on;
    }
    // The list outranks the error: if all the items found are in the wanted state, the change
    // counts as done even if the loader reported a failure.
    if (found && allInPlace) {
        notify(on ? Toast::make(QStringLiteral("checkmark.circle.fill"), Toast::Tone::good,
                                title + QStringLiteral(" will start on its own again."))
                  : Toast::make(QStringLiteral("moon.zzz.fill"), Toast::Tone::secondary,
                                title + QStringLiteral(" won't start on its own from now on.")),
               kToastSeconds);
        return;
    }
    // The loader reported no error, yet the list doesn't show the change, so the user is told
    // where to make it by hand.
    if (!failure) {
        inform(title + (on ? QStringLiteral(" is still off") : QStringLiteral(" is still on")),
               PlatformWords::apply(QStringLiteral("macOS didn't accept the change. You can switch it in System "
                                                   "Settings > General > Login Items.")));
        return;
    }
    fail(*failure, (on ? QStringLiteral("Couldn't turn on ") : QStringLiteral("Couldn't turn off ")) + title);
}

// Removes launch files whose app is gone, after one confirmation for the whole selection. Nothing
// is marked busy until the user has agreed.
void AppModel::removeStartup(const std::vector<StartupItem> &items, const QString &named)
{
    if (items.empty() || !m_startup)
        return;
    const QString title = OutsideText::isolated(named);
    const QString files = items.size() == 1 ? QStringLiteral("Its launch file is moved to the Trash.")
                                            : QStringLiteral("Their ") + QString::number(items.size()) +
                                                  QStringLiteral(" launch files are moved to the Trash.");
    // A single item that needs the administrator is enough to add the sentence about system launch
    // files.
    const bool administrator = std::any_of(items.begin(), items.end(),
                                           [](const StartupItem &item) { return item.removeNeedsAdministrator(); });
    const QString quarantine =
        administrator ? QStringLiteral(" System launch files go to /var/lib/corvint/removed.") : QString();
    if (!confirm(QStringLiteral("Remove ") + title + QStringLiteral("?"),
                 files +
                     (items.size() == 1 ? QStringLiteral(" The app it belonged to is already gone.")
                                        : QStringLiteral(" The app they belonged to is already gone.")) +
                     quarantine,
                 QStringLiteral("Remove"), true))
        return;

    std::vector<QString> ids;
    std::set<QString> busy = m_startupBusy;
    for (const StartupItem &item : items) {
        ids.push_back(item.id);
        busy.insert(item.id);
    }
    setStartupBusy(std::move(busy));

    QPointer<AppModel> weak(this);
    m_background([loader = m_startup, line = m_mainLine, items, weak, ids, title] {
        const ActionResult failure = loader->removeLeftovers(items);
        line->post([weak, ids, failure, title] {
            if (!weak)
                return;
            weak->loadStartup(Reload::besideRunning, [weak, ids, failure, title] {
                if (weak)
                    weak->removalFinished(ids, failure, title);
            });
        });
    });
}

// Called after the reload that follows a removal, so m_startupItems already shows what is left.
void AppModel::removalFinished(const std::vector<QString> &ids, std::optional<ActionError> failure,
                               const QString &title)
{
    std::set<QString> busy = m_startupBusy;
    for (const QString &id : ids)
        busy.erase(id);
    setStartupBusy(std::move(busy));

    // Success means that none of the ids is listed any more. One remaining item out of several is
    // enough to withhold the "Removed" toast.
    const bool anyLeft = std::any_of(m_startupItems.begin(), m_startupItems.end(),
                                     [&](const StartupItem &item) { return holdsId(ids, item.id); });
    if (!anyLeft) {
        notify(Toast::make(QStringLiteral("trash.fill"), Toast::Tone::secondary,
                           QStringLiteral("Removed ") + title + QStringLiteral(".")),
               kToastSeconds);
        return;
    }
    if (failure)
        fail(*failure, QStringLiteral("Couldn't remove ") + title);
}

} // namespace corvint
