#pragma once

#include "core/ActionError.h"
#include "core/BackgroundItemsSnapshot.h"
#include "core/InstalledApp.h"
#include "core/LaunchdIndex.h"
#include "core/ProcSample.h"
#include "core/Shell.h"
#include "core/StartupCompletion.h"
#include "core/StartupGroup.h"
#include "core/StartupList.h"
#include "platform/Elevation.h"
#include "platform/UnitFiles.h"

#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvint {

// The startup-items engine: finds everything that starts on its own, switches items on and off and removes
// leftovers. Stateless apart from the record of login items switched off here; every call blocks for as long as its
// tools, scripts or password prompt take, so callers run it on background threads.
namespace StartupLoader {

// A login item. Only name, path and allowed are stored; program is what the autostart reader resolved its command
// to, for matching running processes.
struct LoginItem {
    QString name;
    QString path;
    std::optional<bool> allowed;
    std::optional<QString> program;

    bool operator==(const LoginItem &other) const
    {
        return name == other.name && path == other.path && allowed == other.allowed;
    }
};

// What asking for a change of the login items came to: access refused, or a failure the source could name (a file
// that couldn't be written, with the reason). Whether the change took is found by reading the list again.
struct LoginItemChange {
    bool denied = false;
    std::optional<QString> error;

    bool operator==(const LoginItemChange &) const = default;
};

// Where the login items live and how they are changed.
class LoginItemSource {
public:
    virtual ~LoginItemSource() = default;
    // The current login items; none when the user refused access to them.
    virtual std::optional<std::vector<LoginItem>> list() = 0;
    // Adds (on) or takes out (off) the item at the path.
    virtual LoginItemChange set(const QString &path, bool on) = 0;
    // Deletes the login items at the paths.
    virtual LoginItemChange remove(const QStringList &paths) = 0;
    // What names one item: paths with the same key are the same item, wherever it is defined now.
    virtual QString itemKey(const QString &path) const { return path; }
};

// What this system can tell the loader.
struct Capabilities {
    bool hasBackgroundTaskDatabase = false;
    bool loginItemsNeedConsent = false;
    bool submittedJobs = false;

    bool operator==(const Capabilities &) const = default;
};

// This system's: no background-task database, login items readable without asking, no submitted jobs.
Capabilities systemCapabilities();

// Everything the engine reads, runs or changes. live() gives the machine's own; tests replace single parts.
struct Environment {
    QString tool; // the service-manager tool
    QString uid;  // real user id, decimal
    QString home; // the user's home folder
    // The user's own unit folder ($XDG_CONFIG_HOME/systemd/user), which need not lie in the home folder; empty: none
    // apart from the home folder.
    QString userUnits;
    QString paneName = QStringLiteral("Login Items");
    Capabilities capabilities;
    std::function<LaunchdIndex::Index()> index;
    // The scheduling keys of a launch file (RunAtLoad, KeepAlive, StartInterval, StartCalendarInterval, Disabled);
    // empty when unreadable.
    std::function<QVariantMap(const LaunchdPlist &)> readKeys;
    std::function<std::optional<BackgroundItemsSnapshot>()> database;
    std::function<std::vector<InstalledApp>()> catalog;
    std::function<std::optional<InstalledApp>(const QString &path)> appAt;
    // The folder that holds a program's app when it lies in none of the app bundles (an install folder).
    std::function<std::optional<QString>(const QString &program)> installFolder;
    std::function<std::optional<QString>(const QString &bundleID)> appPathForBundleID;
    std::function<QString(const QString &path)> displayName;
    std::function<Shell::RunResult(const QString &program, const QStringList &arguments, double timeout, bool merge)>
        run;
    std::function<ActionResult(const QString &program, const QStringList &arguments)> runAsAdministrator;
    std::shared_ptr<LoginItemSource> loginItems;
    // The stored record of switched-off login items, as text; none when absent or not text.
    std::function<std::optional<QString>()> readRecord;
    std::function<void(const QString &)> writeRecord;
    // Moves a file or link to the user's trash; nothing when done, else why not.
    std::function<std::optional<QString>(const QString &path)> moveToTrash;
    // The installed package a file belongs to.
    std::function<std::optional<QString>(const QString &path)> packageOf;
    std::function<void(const QStringList &paths)> prefetchSignatures;
    std::function<void(double seconds)> sleep;
    std::function<double()> monotonic;
    StartupCompletion::Environment completion;

    static Environment live();
};

// The scheduling keys a unit's settings stand for: RunAtLoad for an installed unit, KeepAlive for Restart=always,
// StartInterval or StartCalendarInterval for a sibling timer.
QVariantMap unitKeys(const std::optional<UnitFiles::Unit> &unit);

// Runs the tool behind the password prompt, but only when the file is one root may trust (owned by `owner`,
// written by nobody else); otherwise fails with Shell::helperRefusal()'s reason.
std::function<ActionResult(const QString &, const QStringList &)> administratorRunner(unsigned owner,
                                                                                      Elevation elevation);

// Step 8's runs together, per load.
inline constexpr double kSubmittedJobsBudget = 10;

StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems, const Environment &environment);
std::optional<bool> readEnabled(const StartupItem &item, const Environment &environment);

ActionResult setEnabled(const StartupItem &item, bool on, const Environment &environment);
std::optional<bool> launchdOverride(const QString &label, bool daemon, const Environment &environment);

ActionResult removeLeftovers(const std::vector<StartupItem> &items, const Environment &environment);
ActionResult removeLeftovers(const StartupGroup &group, const Environment &environment);
ActionResult remove(const StartupItem &item, const Environment &environment);

std::optional<std::vector<LoginItem>> currentLoginItems(const Environment &environment);
// The key that names the login item at the path (the source's, else the path).
QString loginItemKey(const QString &path, const Environment &environment);
// Adds or takes out one login item and waits until the list shows it (six reads, 0.5 s apart).
ActionResult setLoginItem(const QString &name, const QString &path, bool on, const Environment &environment);
// Deletes login items (their paths and names in the same order) and prunes the record for all of them.
ActionResult removeLoginItems(const QStringList &paths, const QStringList &names, const Environment &environment);
InstalledApp loginApp(const LoginItem &item, const Environment &environment);
std::vector<LoginItem> disabledLoginItems(const Environment &environment);
void saveDisabledLoginItems(const std::vector<LoginItem> &items, const Environment &environment);

// The record as stored: a compact JSON array of {"name", "path"[, "allowed"]}; none when any element lacks a name or
// path or the text is no such array.
std::optional<std::vector<LoginItem>> decodeLoginItems(const QString &json);
QString encodeLoginItems(const std::vector<LoginItem> &items);

// Every read-modify-write of the record holds this.
std::mutex &recordMutex();

// The notes of items only the system's settings can switch, and what a job's print says about it.
QString systemSettingsNote(const Environment &environment);
QString appItemNote(const std::optional<QString> &app, const std::optional<StartupItem::OffReason> &off,
                    const Environment &environment);
StartupItem::When when(const QVariantMap &keys);
// "\t<name> = <value>" of launchctl's print of one job.
std::optional<QString> field(const QString &name, const QString &output);
std::optional<QString> submittedProgram(const QString &output, const std::optional<QString> &appPath);

// Opens the desktop's place for startup programs: the user's autostart folder.
void openLoginItemsSettings();
// Nothing to open on this system.
void openAutomationSettings();

} // namespace StartupLoader

} // namespace corvint
