// The engine's view of this machine.

#include "core/StartupLoader.h"

#include "core/AppCatalog.h"
#include "core/AutostartLoginItems.h"
#include "core/BackgroundItemsDB.h"
#include "core/CodeSigning.h"
#include "core/Product.h"
#include "core/StartupNaming.h"
#include "platform/AutostartEntries.h"
#include "platform/DesktopEntries.h"
#include "platform/Elevation.h"
#include "platform/HelperPrograms.h"
#include "platform/MonoClock.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/TrashMover.h"
#include "platform/WindowApps.h"
#include "platform/Workspace.h"
#include "proc/PackageOwnership.h"

#include <QDir>
#include <QThread>
#include <QUrl>
#include <unistd.h>

namespace corvint::StartupLoader {

// Describes a unit with the launchd key names. A key is inserted only when it applies, so an
// absent key means no, and no unit at all gives an empty map. The values are plain flags:
// StartInterval is true for an interval timer and doesn't hold its length.
QVariantMap unitKeys(const std::optional<UnitFiles::Unit> &unit)
{
    QVariantMap keys;
    if (!unit)
        return keys;
    if (unit->wanted)
        keys.insert(QStringLiteral("RunAtLoad"), true);
    if (unit->restartAlways)
        keys.insert(QStringLiteral("KeepAlive"), true);
    if (unit->intervalTimer)
        keys.insert(QStringLiteral("StartInterval"), true);
    if (unit->calendarTimer)
        keys.insert(QStringLiteral("StartCalendarInterval"), true);
    return keys;
}

// The fields are filled by position, so reordering them in Capabilities would change what these
// values mean without a compile error.
Capabilities systemCapabilities()
{
    return Capabilities{BackgroundItemsDB::hasBackgroundTaskDatabase, false, false};
}

// The returned function asks helperRefusal again on each call, and a refusal comes back before
// anything is run. Owner and elevation are captured by value, so the function can outlive this
// call.
std::function<ActionResult(const QString &, const QStringList &)> administratorRunner(unsigned owner,
                                                                                      Elevation elevation)
{
    return [owner, elevation](const QString &program, const QStringList &arguments) -> ActionResult {
        if (ActionResult refused = Shell::helperRefusal(program, owner))
            return refused;
        return Shell::runAsAdministrator(program, arguments, elevation);
    };
}

// Fills the environment with calls to the real system. The uid, the folders and the tool path are
// fixed when this runs, while the lambdas do their work only when they are called.
Environment Environment::live()
{
    Environment environment;
    environment.tool = HelperPrograms::launchctl();
    environment.uid = QString::number(getuid());
    environment.home = QDir::homePath();
    // Kept apart from home because the configuration folder can be set to lie elsewhere. With
    // /data/conf this becomes /data/conf/systemd/user, and inHome accepts files below it although
    // they are outside the home folder.
    environment.userUnits = LaunchdIndex::UnitOptions::fromEnvironment().configHome + QStringLiteral("/systemd/user");
    environment.capabilities = systemCapabilities();
    environment.index = [] { return LaunchdIndex::load(); };
    // The unit options are taken from the process environment on each call, not captured once.
    environment.readKeys = [](const LaunchdPlist &plist) {
        return unitKeys(LaunchdIndex::readUnit(LaunchdIndex::UnitOptions::fromEnvironment(), plist));
    };
    environment.database = [] { return BackgroundItemsDB::load(); };
    environment.catalog = [] { return AppCatalog::scan(); };
    environment.appAt = [](const QString &path) { return AppCatalog::app(path); };
    environment.installFolder = [](const QString &program) { return WindowApps::installFolder(program); };
    environment.appPathForBundleID = [](const QString &id) -> std::optional<QString> {
        const auto entry = DesktopEntries::shared()->byID(id);
        return entry ? std::optional(entry->filePath) : std::nullopt;
    };
    environment.displayName = [](const QString &path) { return StartupNaming::appName(path); };
    environment.run = [](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        return Shell::run(program, arguments, timeout, merge);
    };
    environment.runAsAdministrator = administratorRunner(0, Elevation());
    environment.loginItems =
        std::make_shared<AutostartLoginItems>(AutostartEntries(AutostartEntries::Options::fromEnvironment()));
    // Both lambdas share ownership of one store, so reads and writes meet in the same object, and
    // it lives as long as any copy of the environment that holds them.
    auto store = std::make_shared<SettingsStore>(SettingsStore::standardPath(Product::bundleID()));
    environment.readRecord = [store] { return store->string(SettingsKeys::disabledLoginItems); };
    environment.writeRecord = [store](const QString &text) { store->set(SettingsKeys::disabledLoginItems, text); };
    environment.moveToTrash = [](const QString &path) {
        return TrashMover::moveToTrash(path, TrashMover::standardDataHome());
    };
    // Both levels of the answer must hold a value before the name is read. If either is empty
    // there is no owning package, and packageFailure then lets the removal go on.
    environment.packageOf = [](const QString &path) -> std::optional<QString> {
        const auto owner = PackageOwnership().owner(path.toStdString());
        if (!owner || !*owner)
            return std::nullopt;
        return QString::fromStdString((*owner)->name);
    };
    environment.prefetchSignatures = [](const QStringList &paths) { CodeSigning::prefetch(paths); };
    // Seconds become microseconds, so 0.5 sleeps for 500000. Fractions below a microsecond are cut
    // off.
    environment.sleep = [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); };
    // Nanoseconds become seconds: 1500000000 reads as 1.5.
    environment.monotonic = [] { return double(MonoClock::nowNanos()) / 1e9; };
    return environment;
}

// Creates the folder before opening it, because a user who never had an autostart entry may not
// have one yet. An existing folder is left as it is.
void openLoginItemsSettings()
{
    const QString folder = AutostartEntries(AutostartEntries::Options::fromEnvironment()).userFolder();
    QDir().mkpath(folder);
    Workspace::shared().openURL(QUrl::fromLocalFile(folder));
}

void openAutomationSettings()
{}

} // namespace corvint::StartupLoader
