// Loading the startup items and reading one item's state.

#include "core/StartupLoader.h"

#include "core/DisplayNames.h"
#include "core/LaunchctlParser.h"
#include "core/StartupGrouping.h"
#include "platform/PlatformWords.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace corvint::StartupLoader {

namespace {

using Kind = StartupItem::Kind;
using OffReason = StartupItem::OffReason;

// An offReason is set exactly when enabled is false. canToggle is false only when the system's
// record disallows the item, since no switch made here would get past that.
struct LaunchdState {
    bool enabled = false;
    std::optional<OffReason> offReason;
    bool canToggle = false;
};

// Bits of a background record's disposition; an app-registered job needs both to be on. So 3 can
// be on, 2 is allowed but not enabled, and 1 is enabled but not allowed.
constexpr quint64 kEnabledBit = 1;
constexpr quint64 kAllowedBit = 2;
// Seconds one run of the service-manager tool may take.
constexpr double kToolTimeout = 10;

// Three sources decide, strongest first: a record without the allowed bit, then the override, then
// the file's own Disabled key. A file with Disabled true and an override of false is on, because
// the override is asked before the key.
LaunchdState launchdItemState(std::optional<bool> override, bool disabledKey,
                              const std::optional<BackgroundItemRecord> &record)
{
    if (record && !(record->disposition & kAllowedBit))
        return {false, OffReason::systemSettings, false};
    // The override says "disabled", not "enabled": true switches the item off, and only a missing
    // override lets disabledKey through.
    const bool disabled = override.value_or(disabledKey);
    return {!disabled, disabled ? std::optional(OffReason::switchedOff) : std::nullopt, true};
}

// Keeps "not listed" (none) apart from "listed as not disabled" (false); launchdItemState falls
// back to the file's key only for the first.
std::optional<bool> lookup(const std::map<QString, bool> &overrides, const QString &label)
{
    const auto found = overrides.find(label);
    return found == overrides.end() ? std::nullopt : std::optional(found->second);
}

// One item before the finishing step, with what finishing needs.
struct Pending {
    StartupItem item;
    // Set only for items that come from a launch file.
    std::optional<LaunchdPlist> plist;
    // Stays empty for login items and submitted jobs, which are built without a record.
    std::optional<BackgroundItemRecord> record;
    // For app-registered jobs, submitted jobs and login items: the app that stands behind the
    // item, when one was found.
    std::optional<InstalledApp> registeringApp;
    // Carried past finishing, because load() marks the item as missing only after that step.
    bool brokenLink = false;
};

// Collects the current user's processes that run from inside the app or are exactly the given
// program. Processes without a known path are passed over, as there is nothing to compare.
std::vector<std::int32_t> processesOf(const QString &appPath, const std::optional<QString> &program,
                                      const std::vector<ProcSample> &processes)
{
    std::vector<std::int32_t> pids;
    // The added slash limits the match to what lies inside: "/Applications/Foo.app/" matches
    // "/Applications/Foo.app/Contents/MacOS/Foo" but not "/Applications/Foo.app2/x".
    const QString prefix = appPath + u'/';
    for (const ProcSample &process : processes) {
        if (!process.isCurrentUser || !process.path)
            continue;
        if (process.path->startsWith(prefix) || (program && *process.path == *program))
            pids.push_back(process.pid);
    }
    return pids;
}

// A surrounding app bundle wins; the install folder is asked for only when there is none.
std::optional<QString> appOfProgram(const std::optional<QString> &program, const Environment &environment)
{
    if (auto app = DisplayNames::outermostApp(program))
        return app;
    if (program && environment.installFolder)
        return environment.installFolder(*program);
    return std::nullopt;
}

// Turns "/Applications/Foo.app/" into "/Applications/Foo.app". processesOf() adds its own slash,
// so a path that kept one would give a prefix ending in "//" and match no ordinary process path.
QString stripOneSlash(QString path)
{
    if (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The paths whose signatures finishing asks for, when they exist.
QStringList signaturePaths(const std::vector<Pending> &pending)
{
    QStringList paths;
    for (const Pending &entry : pending) {
        const StartupItem &item = entry.item;
        const std::optional<QString> &program = item.executablePath;
        // An app path that is a folder gives way to the program when one is known; without a
        // program the folder itself is taken. The program must be absolute, since a relative one
        // would be tested against the current folder.
        if (item.appPath && QFileInfo::exists(*item.appPath) && !(QFileInfo(*item.appPath).isDir() && program))
            paths << *item.appPath;
        else if (program && program->startsWith(u'/') && QFileInfo::exists(*program))
            paths << *program;
    }
    // Several items can share one app or program, and each path is needed once.
    paths.removeDuplicates();
    return paths;
}

// Sets what every source of items knows and leaves the rest at its defaults. The name is copied
// before it is moved into displayName, so both start out as the same text.
StartupItem baseItem(QString id, QString name, Kind kind, StartupItem::When when, bool enabled)
{
    StartupItem item;
    item.id = std::move(id);
    item.name = name;
    item.displayName = std::move(name);
    item.kind = kind;
    item.when = when;
    item.enabled = enabled;
    return item;
}

} // namespace

// The first rule that fits wins, so login beats a schedule: KeepAlive true with a StartInterval is
// login, KeepAlive false with the same interval is scheduled. Empty keys, as from an unreadable
// file, come out as onDemand.
StartupItem::When when(const QVariantMap &keys)
{
    const auto runAtLoad = keys.constFind(QStringLiteral("RunAtLoad"));
    // The type is tested because QVariant would also turn the text "true" or the number 1 into
    // true; only a real boolean counts.
    if (runAtLoad != keys.constEnd() && runAtLoad->typeId() == QMetaType::Bool && runAtLoad->toBool())
        return StartupItem::When::login;
    const auto keepAlive = keys.constFind(QStringLiteral("KeepAlive"));
    // A KeepAlive that is not a boolean, such as a dictionary of conditions, counts as login
    // whatever it holds; only a plain false is passed over.
    if (keepAlive != keys.constEnd() && (keepAlive->typeId() != QMetaType::Bool || keepAlive->toBool()))
        return StartupItem::When::login;
    if (keys.contains(QStringLiteral("StartInterval")) || keys.contains(QStringLiteral("StartCalendarInterval")))
        return StartupItem::When::scheduled;
    return StartupItem::When::onDemand;
}

// The pane name is joined in first, so PlatformWords::apply works on the finished sentence.
QString systemSettingsNote(const Environment &environment)
{
    return PlatformWords::apply(
        QStringLiteral(
            "It's switched off in System Settings, which Corvint can't change. Turn it back on in General > ") +
        environment.paneName + QStringLiteral(", under Allow in the Background."));
}

// Picks the text by why the item is off. An item that is on has no reason and ends in the last
// branch, as does switchedOff, so the note is never empty.
QString appItemNote(const std::optional<QString> &app, const std::optional<OffReason> &off,
                    const Environment &environment)
{
    const QString name = app ? *app : QStringLiteral("Its app");
    QString text;
    if (off == OffReason::systemSettings) {
        text = QStringLiteral("It's switched off in System Settings. Turn it back on in General > ") +
               environment.paneName + QStringLiteral(", under Allow in the Background.");
    } else if (off == OffReason::byApp) {
        // With an app named Foo this ends "use Foo's own settings."; without one it starts with
        // "Its app" and ends "use the app's own settings."
        text = name + QStringLiteral(" switched this off itself. To turn it back on, use ") +
               (app ? *app + QStringLiteral("'s") : QStringLiteral("the app's")) + QStringLiteral(" own settings.");
    } else {
        text = name +
               QStringLiteral(" registered this with macOS, so only System Settings can switch it. Use General > ") +
               environment.paneName + QStringLiteral(", under Allow in the Background.");
    }
    return PlatformWords::apply(text);
}

// Returns the first line that begins with exactly this lead. Because the lead includes " = ",
// asking for "program" does not hit "program identifier = ...", and lines nested under a second
// tab do not match either.
std::optional<QString> field(const QString &name, const QString &output)
{
    const QString lead = u'\t' + name + QStringLiteral(" = ");
    for (const QStringView line : QStringView(output).tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(lead))
            return line.sliced(lead.size()).toString();
    }
    return std::nullopt;
}

// Tries the absolute "program" first, then the identifier, which may be relative to the app.
// "Contents/MacOS/Helper (mode: 2)" with the app "/Applications/Foo.app" gives
// "/Applications/Foo.app/Contents/MacOS/Helper".
std::optional<QString> submittedProgram(const QString &output, const std::optional<QString> &appPath)
{
    if (const auto program = field(QStringLiteral("program"), output); program && program->startsWith(u'/'))
        return program;
    auto identifier = field(QStringLiteral("program identifier"), output);
    if (!identifier)
        return std::nullopt;
    // Searched from the end, so a path that itself contains this text loses only the trailing
    // mode.
    const qsizetype mode = identifier->lastIndexOf(QStringLiteral(" (mode: "));
    if (mode >= 0)
        identifier->truncate(mode);
    if (identifier->startsWith(u'/'))
        return identifier;
    // An identifier without any slash is not taken for a path and gives no program.
    if (appPath && identifier->contains(u'/'))
        return *appPath + u'/' + *identifier;
    return std::nullopt;
}

// Gathers items from launch files, then app-registered jobs, submitted jobs and login items, and
// finishes and sorts them together. For the first three, seenLabels lets the earlier source win,
// so moving a section changes which one describes a job. Most functions in the environment may be
// empty and then yield nothing, but run must be set.
StartupList load(const std::vector<ProcSample> &processes, bool includeLoginItems, const Environment &environment)
{
    const QString &uid = environment.uid;
    const QString userDomain = QStringLiteral("gui/") + uid;
    const LaunchdIndex::Index index = environment.index ? environment.index() : LaunchdIndex::Index();

    // Only the output is passed on, so a run that fails shows up here as whatever text it left for
    // the parsers.
    auto tool = [&](const QStringList &arguments) {
        return environment.run(environment.tool, arguments, kToolTimeout, true).out;
    };
    // The user's domain and the system's are kept apart, because the same label can be switched
    // off in one and not in the other.
    const auto userOverrides = LaunchctlParser::parseDisabled(tool({QStringLiteral("print-disabled"), userDomain}));
    const auto systemOverrides =
        LaunchctlParser::parseDisabled(tool({QStringLiteral("print-disabled"), QStringLiteral("system")}));
    const auto userServices = LaunchctlParser::parsePrintServices(tool({QStringLiteral("print"), userDomain}));
    const auto systemServices =
        LaunchctlParser::parsePrintServices(tool({QStringLiteral("print"), QStringLiteral("system")}));

    // Maps a label to its process. emplace keeps the first entry, so when both domains run the
    // same label the user's process is the one kept.
    std::map<QString, std::int32_t> running;
    for (const auto *services : {&userServices, &systemServices}) {
        for (const LaunchctlParser::Entry &entry : *services) {
            if (entry.pid)
                running.emplace(entry.label, *entry.pid);
        }
    }
    auto runningPids = [&](const QString &label) {
        const auto found = running.find(label);
        return found == running.end() ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{found->second};
    };

    // Read once and used for every item of this load. When present it also supplies the login
    // items, and the login item source is not asked.
    const std::optional<BackgroundItemsSnapshot> database =
        environment.database ? environment.database() : std::nullopt;
    std::vector<InstalledApp> apps = environment.catalog ? environment.catalog() : std::vector<InstalledApp>{};

    std::vector<LaunchdPlist> plists;
    plists.reserve(std::size_t(index.size()));
    for (const LaunchdPlist &plist : index)
        plists.push_back(plist);
    // Sorted by path so that the order in which apps and items are added does not depend on the
    // order of the index.
    std::sort(plists.begin(), plists.end(),
              [](const LaunchdPlist &a, const LaunchdPlist &b) { return a.path < b.path; });

    // Apps that host launch programs join the catalog, so their items are owned by them.
    for (const LaunchdPlist &plist : plists) {
        if (plist.isApple() || !plist.program)
            continue;
        const auto appPath = appOfProgram(plist.program, environment);
        // Helpers of many apps share this folder, so lying in it says nothing about the owner.
        if (!appPath || appPath->startsWith(QStringLiteral("/Library/PrivilegedHelperTools/")))
            continue;
        const auto app = environment.appAt ? environment.appAt(*appPath) : std::nullopt;
        if (!app)
            continue;
        // Compared with the apps added by this loop too, so an app with three launch files joins
        // once. Two apps that both lack a bundle ID are not the same for that.
        const bool known = std::any_of(apps.begin(), apps.end(), [&](const InstalledApp &other) {
            return other.path == app->path || (app->bundleID && other.bundleID && *app->bundleID == *other.bundleID);
        });
        if (!known)
            apps.push_back(*app);
    }

    std::vector<Pending> pending;
    QSet<QString> seenLabels;

    for (const LaunchdPlist &plist : plists) {
        // Names ending in "@.service" are systemd templates, which run only as named instances and
        // are no startup item themselves.
        if (plist.isApple() || plist.label.startsWith(QStringLiteral("com.apple.")) ||
            plist.label.endsWith(QStringLiteral("@.service")))
            continue;
        const QVariantMap keys = environment.readKeys ? environment.readKeys(plist) : QVariantMap();
        const auto override = lookup(plist.isDaemon ? systemOverrides : userOverrides, plist.label);
        const auto record = database ? database->job(plist.label, plist.isDaemon) : std::nullopt;
        const LaunchdState state = launchdItemState(override, plist.disabledKey, record);

        Pending entry;
        StartupItem &item = entry.item;
        // The path is the id, since two files may carry the same label and both become items. A
        // broken link counts as login without a look at its keys.
        item = baseItem(plist.path, plist.label, plist.isDaemon ? Kind::daemon : Kind::agent,
                        plist.brokenLink ? StartupItem::When::login : when(keys), state.enabled);
        item.label = plist.label;
        item.plistPath = plist.path;
        item.executablePath = plist.program;
        item.appPath = appOfProgram(plist.program, environment);
        item.scope = plist.scope;
        item.canToggleHere = state.canToggle;
        item.runningPids = runningPids(plist.label);
        item.offReason = state.offReason;
        if (!state.canToggle)
            item.toggleNote = systemSettingsNote(environment);
        item.scriptPath = StartupNaming::scriptPath(plist.program, plist.arguments);
        entry.plist = plist;
        entry.record = record;
        entry.brokenLink = plist.brokenLink;
        pending.push_back(std::move(entry));
        // Not tested in this loop; it keeps the later sources from listing the same job again.
        seenLabels.insert(plist.label);
    }

    if (database) {
        for (const BackgroundItemRecord &record : database->appRegisteredJobs()) {
            const QString label = record.label();
            if (seenLabels.contains(label) || label.startsWith(QStringLiteral("com.apple.")))
                continue;
            const bool daemon = record.type & BackgroundItemRecord::ItemType::daemon;
            // The app a job was registered from decides how its paths are read. With one, a
            // relative "Contents/MacOS/Helper" is joined to the app's path; without one, a
            // relative path leaves the program empty.
            const auto container = database->containerAppPath(record);
            std::optional<QString> program;
            if (container) {
                program = record.executablePath ? record.executablePath : record.path;
                if (program && !program->startsWith(u'/'))
                    program = *container + u'/' + *program;
            } else if (!record.pathIsRelative) {
                program = record.path;
            }
            const auto override = lookup(daemon ? systemOverrides : userOverrides, label);
            const bool both = (record.disposition & kEnabledBit) && (record.disposition & kAllowedBit);
            // The override can only switch off here: false or no entry leaves the two bits to
            // decide, and true turns even a disposition of 3 off.
            const bool on = both && override != true;
            std::optional<OffReason> off;
            if (!on) {
                // The order matters when several reasons hold: a disposition of 0 lacks both bits
                // and is reported as systemSettings, since the user has to allow it there first. 2
                // gives byApp, and 3 with an override gives switchedOff.
                if (!(record.disposition & kAllowedBit))
                    off = OffReason::systemSettings;
                else if (!(record.disposition & kEnabledBit))
                    off = OffReason::byApp;
                else
                    off = OffReason::switchedOff;
            }
            std::optional<InstalledApp> app;
            if (container) {
                app = environment.appAt ? environment.appAt(*container) : std::nullopt;
                // An app that can't be looked up still gets an entry, named after its path, so the
                // item has an owner and the note a name.
                if (!app)
                    app = InstalledApp{*container, StartupNaming::appName(*container), std::nullopt};
            }

            Pending entry;
            StartupItem &item = entry.item;
            // The id is the job's launchd address, such as "gui/501/label" or "system/label", so
            // equal labels in the two domains differ.
            item = baseItem((daemon ? QStringLiteral("system") : userDomain) + u'/' + label, label, Kind::appAgent,
                            StartupItem::When::login, on);
            item.label = label;
            item.executablePath = program;
            item.appPath = container;
            item.scope = daemon ? LaunchdPlist::Scope::system : LaunchdPlist::Scope::user;
            item.runningPids = runningPids(label);
            item.offReason = off;
            item.toggleNote = appItemNote(app ? std::optional(app->name) : std::nullopt, off, environment);
            entry.record = record;
            entry.registeringApp = app;
            pending.push_back(std::move(entry));
            seenLabels.insert(label);
        }
    }

    if (environment.capabilities.submittedJobs) {
        // One budget for all of these runs: a service manager that hangs on every query must not hold the load for
        // minutes.
        const double deadline = environment.monotonic() + kSubmittedJobsBudget;
        // The break below leaves only the inner loop; this flag stops the second domain at its
        // first entry.
        bool spent = false;
        for (const auto &[domain, services] :
             {std::pair{userDomain, &userServices}, std::pair{QStringLiteral("system"), &systemServices}}) {
            for (const LaunchctlParser::Entry &entry : *services) {
                if (spent)
                    break;
                const QString &label = entry.label;
                // The index is asked as well as seenLabels, because it also knows the launch files
                // that the first loop skipped.
                if (seenLabels.contains(label) || index.contains(label) ||
                    label.startsWith(QStringLiteral("com.apple.")) || label.startsWith(QStringLiteral("application.")))
                    continue;
                // Each run gets no more than what remains: with 2.5 s left the timeout is 2.5 s,
                // not 10. One hanging query can therefore use up the whole budget, and the jobs
                // after it are left out.
                const double left = deadline - environment.monotonic();
                if (left <= 0) {
                    spent = true;
                    break;
                }
                const QString output = environment
                                           .run(environment.tool, {QStringLiteral("print"), domain + u'/' + label},
                                                std::min(kToolTimeout, left), true)
                                           .out;
                // Goes by the text of the job's print; other jobs without a launch file are not
                // listed.
                if (!output.contains(QStringLiteral("submitted by smd")))
                    continue;
                std::optional<QString> parentApp;
                if (const auto parent = field(QStringLiteral("parent bundle identifier"), output);
                    parent && environment.appPathForBundleID)
                    parentApp = environment.appPathForBundleID(*parent);
                // The parent app has to be looked up before this, because a relative identifier is
                // completed with its path. Only afterwards may the program in turn supply a parent
                // app that was not found.
                const auto program = submittedProgram(output, parentApp);
                if (!parentApp)
                    parentApp = DisplayNames::outermostApp(program);
                const bool system = domain == u"system";
                const bool on = lookup(system ? systemOverrides : userOverrides, label) != true;
                const auto app = parentApp && environment.appAt ? environment.appAt(*parentApp) : std::nullopt;
                const std::optional<OffReason> off = on ? std::nullopt : std::optional(OffReason::switchedOff);

                Pending job;
                StartupItem &item = job.item;
                item = baseItem(domain + u'/' + label, label, Kind::appAgent, StartupItem::When::login, on);
                item.label = label;
                item.executablePath = program;
                item.appPath = parentApp;
                item.scope = system ? LaunchdPlist::Scope::system : LaunchdPlist::Scope::user;
                // Taken from this entry rather than from the map of running labels, which holds
                // one process per label across both domains.
                if (entry.pid)
                    item.runningPids = {*entry.pid};
                item.offReason = off;
                item.toggleNote = appItemNote(app ? std::optional(app->name) : std::nullopt, off, environment);
                job.registeringApp = app;
                pending.push_back(std::move(job));
                seenLabels.insert(label);
            }
        }
    }

    // Login items.
    std::vector<LoginItem> loginItems;
    // Stays false when the list was refused or not asked for; the stored record is then neither
    // shown nor pruned, as there is nothing to compare it with.
    bool loginItemsRead = false;
    bool loginItemsDenied = false;
    if (database) {
        for (const BackgroundItemRecord &record : database->openAtLogin()) {
            if (!record.path)
                continue;
            const QString path = stripOneSlash(*record.path);
            QString name = record.name.value_or(QString());
            // Only a name made from the path loses ".app" ("Foo.app" becomes "Foo"); a name from
            // the record is kept as it is.
            if (!record.name) {
                name = environment.displayName ? environment.displayName(path) : QFileInfo(path).fileName();
                if (name.endsWith(QStringLiteral(".app")))
                    name.chop(4);
            }
            loginItems.push_back(LoginItem{name, path, bool(record.disposition & kAllowedBit), std::nullopt});
        }
        loginItemsRead = true;
    } else if (includeLoginItems && environment.loginItems) {
        // No value means access was refused, while an empty list is a good read with no login
        // items in it.
        if (auto listed = environment.loginItems->list()) {
            loginItems = std::move(*listed);
            loginItemsRead = true;
        } else {
            loginItemsDenied = true;
        }
    }
    // By the source's key: an autostart entry switched off by its system path and listed again by the user's copy of
    // it (or the other way round) is one item.
    QSet<QString> loginKeys;
    // The first entry with a key wins and later ones are dropped. The keys also serve below to
    // tell which recorded items are listed again.
    for (const LoginItem &login : loginItems) {
        const QString key = loginItemKey(login.path, environment);
        if (loginKeys.contains(key))
            continue;
        loginKeys.insert(key);
        // A source that says nothing about permission means the item is on.
        const bool on = login.allowed.value_or(true);
        Pending entry;
        StartupItem &item = entry.item;
        item =
            baseItem(QStringLiteral("login:") + login.path, login.name, Kind::loginApp, StartupItem::When::login, on);
        item.appPath = login.path;
        item.scope = LaunchdPlist::Scope::user;
        // An item the system disallows can't be switched on from here, so it gets the note
        // instead.
        item.canToggleHere = on;
        item.runningPids = processesOf(login.path, login.program, processes);
        if (!on) {
            item.offReason = OffReason::systemSettings;
            item.toggleNote = systemSettingsNote(environment);
        }
        entry.registeringApp = loginApp(login, environment);
        pending.push_back(std::move(entry));
    }

    if (loginItemsRead) {
        // Held from reading the record to saving it, so no change made in between is overwritten.
        // The mutex is not recursive: nothing called in this block may lock it again.
        std::lock_guard lock(recordMutex());
        const std::vector<LoginItem> record = disabledLoginItems(environment);
        std::vector<LoginItem> kept;
        for (const LoginItem &entry : record) {
            // An item that is in the list again has outlived its entry. With three entries and one
            // of them listed, two are kept, shown as off and written back.
            if (loginKeys.contains(loginItemKey(entry.path, environment)))
                continue;
            kept.push_back(entry);
            Pending pendingItem;
            StartupItem &item = pendingItem.item;
            item = baseItem(QStringLiteral("login:") + entry.path, entry.name, Kind::loginApp, StartupItem::When::login,
                            false);
            item.appPath = entry.path;
            item.scope = LaunchdPlist::Scope::user;
            item.canToggleHere = true;
            item.offReason = OffReason::removedFromLogin;
            pendingItem.registeringApp = loginApp(entry, environment);
            pending.push_back(std::move(pendingItem));
        }
        // kept is filled only from record, so a different size is proof enough that something was
        // dropped; otherwise nothing is written.
        if (kept.size() != record.size())
            saveDisabledLoginItems(kept, environment);
    }

    // Must come before the finishing loop to be of use, and after all sources have added their
    // items.
    if (environment.prefetchSignatures)
        environment.prefetchSignatures(signaturePaths(pending));

    StartupList list;
    list.items.reserve(pending.size());
    for (Pending &entry : pending) {
        // apps must already contain the hosts added above, or their items would be finished
        // without them.
        StartupCompletion::finish(entry.item, entry.plist, entry.record, apps, entry.registeringApp,
                                  environment.completion);
        // Set after finishing, so that these values stand whatever finishing put there.
        if (entry.brokenLink) {
            entry.item.missing = true;
            entry.item.publisher = QStringLiteral("Program missing");
        }
        StartupItem &item = entry.item;
        // When no process was found by label, any of the user's processes inside the app counts,
        // so these may belong to the app itself rather than to the job.
        if (item.runningPids.empty() && item.appPath)
            item.runningPids = processesOf(*item.appPath, std::nullopt, processes);
        list.items.push_back(std::move(item));
    }

    const QCollator collate = StartupGrouping::collator();
    auto sortKey = [](const StartupItem &item) { return item.displayName + u' ' + item.detail.value_or(QString()); };
    // Items with the same name and detail stay in the order in which they were gathered.
    std::stable_sort(list.items.begin(), list.items.end(), [&](const StartupItem &a, const StartupItem &b) {
        return collate.compare(sortKey(a), sortKey(b)) < 0;
    });

    // Login items that were never asked for are not reported as denied.
    list.loginItemsDenied = !database && includeLoginItems && loginItemsDenied;
    list.systemSettingsReadable = database.has_value();
    return list;
}

// Reads the state anew instead of using item.enabled, so it shows whether a change took. No value
// means the state can't be told, which is not the same as off.
std::optional<bool> readEnabled(const StartupItem &item, const Environment &environment)
{
    switch (item.kind) {
    case Kind::agent:
    case Kind::daemon: {
        if (!item.label)
            return std::nullopt;
        const bool daemon = item.kind == Kind::daemon;
        const auto database = environment.database ? environment.database() : std::nullopt;
        const auto record = database ? database->job(*item.label, daemon) : std::nullopt;
        std::optional<bool> disabledKey;
        if (item.plistPath && environment.readKeys) {
            // Only path, label and isDaemon are filled in, so readKeys has to manage with these
            // three.
            LaunchdPlist plist;
            plist.path = *item.plistPath;
            plist.label = *item.label;
            plist.isDaemon = daemon;
            const QVariant value = environment.readKeys(plist).value(QStringLiteral("Disabled"));
            // A Disabled key of another type is treated as absent, which counts as not disabled.
            if (value.typeId() == QMetaType::Bool)
                disabledKey = value.toBool();
        }
        const auto override = launchdOverride(*item.label, daemon, environment);
        // Same precedence as launchdItemState(): a disallowed record below beats the override, and
        // the override beats the key. The two must agree, or an item would read differently after
        // a reload.
        const bool disabled = override ? *override : disabledKey.value_or(false);
        if (record && !(record->disposition & kAllowedBit))
            return false;
        return !disabled;
    }
    case Kind::appAgent: {
        if (!item.label)
            return std::nullopt;
        // The kind covers both domains for these jobs, so the scope tells which one to ask; load()
        // set it from the same distinction.
        const bool daemon = item.scope == LaunchdPlist::Scope::system;
        const auto override = launchdOverride(*item.label, daemon, environment);
        const auto database = environment.database ? environment.database() : std::nullopt;
        const auto record = database ? database->job(*item.label, daemon) : std::nullopt;
        // Without a record, as for submitted jobs, the override alone decides, and a label without
        // one is on.
        if (!record)
            return override != true;
        return (record->disposition & kEnabledBit) && (record->disposition & kAllowedBit) && override != true;
    }
    case Kind::loginApp: {
        if (!item.appPath)
            return std::nullopt;
        // An unreadable list gives no value, while an item missing from a readable list gives
        // false.
        const auto items = currentLoginItems(environment);
        if (!items)
            return std::nullopt;
        return std::any_of(items->begin(), items->end(), [&](const LoginItem &login) {
            return login.path == *item.appPath && login.allowed.value_or(true);
        });
    }
    }
    return std::nullopt;
}

} // namespace corvint::StartupLoader
