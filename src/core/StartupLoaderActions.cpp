// Switching startup items on and off, and removing leftovers.

#include "core/StartupLoader.h"

#include "core/LaunchctlParser.h"
#include "platform/PlatformWords.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace corvint::StartupLoader {

namespace {

using Kind = StartupItem::Kind;

// The limit given to each call through environment.run in these actions. Calls through
// runAsAdministrator carry no limit from here.
constexpr double kToolTimeout = 10;

// A daemon lives in "system" and everything else in the current user's session, so uid 501 gives
// "gui/501".
QString domainOf(bool daemon, const Environment &environment)
{
    return daemon ? QStringLiteral("system") : QStringLiteral("gui/") + environment.uid;
}

// Joins domain and label: an agent labelled com.acme.sync under uid 501 becomes
// "gui/501/com.acme.sync". Without a label the target would end in a slash and name no job, so
// callers check the label first.
QString targetOf(const StartupItem &item, const Environment &environment)
{
    return domainOf(item.kind == Kind::daemon, environment) + u'/' + item.label.value_or(QString());
}

// Decides whether a launch file is removed directly or through the administrator prompt. The added
// slash keeps /home/ann from matching /home/anna/x. The empty check is needed because an empty
// userUnits would make the second prefix "/", which every absolute path starts with.
bool inHome(const QString &path, const Environment &environment)
{
    return path.startsWith(environment.home + u'/') ||
           (!environment.userUnits.isEmpty() && path.startsWith(environment.userUnits + u'/'));
}

// A unit every user's service manager loads: each user's instance has to let go of it before the file goes.
bool forAllUsers(const QString &path)
{
    return path.startsWith(QStringLiteral("/etc/systemd/user/"));
}

QString addedThroughLoginItems(const StartupItem &item)
{
    return PlatformWords::apply(item.displayName +
                                QStringLiteral(" was added through macOS's Login Items settings. Remove it there."));
}

// An empty result means success. A failure with no description adds nothing either, so the
// combined message holds only real text.
void addFailure(QStringList &errors, const ActionResult &result)
{
    if (!result)
        return;
    if (const auto text = result->errorDescription())
        errors << *text;
}

// A launch file a package installed stays: removing it would leave the package's own record wrong.
std::optional<QString> packageFailure(const StartupItem &item, const Environment &environment)
{
    // With no file to ask about, or no lookup supplied, no package can claim the item and removal
    // may go on.
    if (!item.plistPath || !environment.packageOf)
        return std::nullopt;
    const auto package = environment.packageOf(*item.plistPath);
    if (!package)
        return std::nullopt;
    return item.displayName + QStringLiteral(" belongs to the package ") + *package +
           QStringLiteral(". Remove that package instead.");
}

// Uses lstat, not stat, so a symbolic link still counts as present when the file it points to is
// gone.
bool isOnDisk(const QString &path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Judges a removal by the state it left, not by the exit codes of the steps before it. An item is
// still there if its file exists or the tool can print its target; either one is enough. Items
// without a label or a path can't be checked and are skipped.
ActionResult verifyRemoved(const std::vector<StartupItem> &items, const Environment &environment)
{
    QStringList names;
    for (const StartupItem &item : items) {
        if (!item.label || !item.plistPath)
            continue;
        const bool onDisk = isOnDisk(*item.plistPath);
        // A zero status from print is read as the job still being loaded.
        const bool loaded =
            environment
                .run(environment.tool, {QStringLiteral("print"), targetOf(item, environment)}, kToolTimeout, true)
                .status == 0;
        if (onDisk || loaded)
            names << item.displayName;
    }
    if (names.isEmpty())
        return {};
    return ActionError::failed(PlatformWords::apply(QStringLiteral("macOS still has ") +
                                                    names.join(QStringLiteral(", ")) +
                                                    QStringLiteral(". Nothing else was changed.")));
}

// Removes launch files outside the home folder with one password prompt.
ActionResult removeSystemJobs(const std::vector<StartupItem> &jobs, const Environment &environment)
{
    // Verb and path alternate, so two jobs give remove, first path, remove, second path. Each job
    // must have a plistPath, which is dereferenced here unchecked; both callers make sure of it.
    QStringList arguments;
    for (const StartupItem &job : jobs) {
        // The status is ignored here, because verifyRemoved asks afterwards whether the unit is
        // still loaded.
        if (forAllUsers(*job.plistPath))
            environment.run(environment.tool, {QStringLiteral("bootout"), targetOf(job, environment)}, kToolTimeout,
                            true);
        arguments << QStringLiteral("remove") << *job.plistPath;
    }
    // The failure is passed on unchanged, since removeLeftovers looks at its kind to recognise a
    // cancelled prompt.
    if (const ActionResult failure = environment.runAsAdministrator(environment.tool, arguments))
        return failure;
    return verifyRemoved(jobs, environment);
}

} // namespace

// Has three answers: true when the label is recorded as disabled, false when it is recorded as
// enabled, and nothing when there is no entry for it. The exit status isn't looked at, so output
// without the label gives nothing whatever the reason.
std::optional<bool> launchdOverride(const QString &label, bool daemon, const Environment &environment)
{
    const auto output = environment.run(
        environment.tool, {QStringLiteral("print-disabled"), domainOf(daemon, environment)}, kToolTimeout, true);
    const auto overrides = LaunchctlParser::parseDisabled(output.out);
    const auto found = overrides.find(label);
    return found == overrides.end() ? std::nullopt : std::optional(found->second);
}

// Takes one of three routes: an explanation for items that can't be switched here, setLoginItem
// for login apps, and the tool's enable or disable verb for labelled jobs. The last route counts
// as done only after the record has been read back.
ActionResult setEnabled(const StartupItem &item, bool on, const Environment &environment)
{
    if (!item.canToggleHere) {
        if (item.toggleNote)
            return ActionError::failed(*item.toggleNote);
        return ActionError::failed(PlatformWords::apply(
            item.displayName +
            QStringLiteral(" was added with macOS's Login Items settings. Switch it in System Settings.")));
    }
    if (item.kind == Kind::loginApp && item.appPath)
        return setLoginItem(item.displayName.isEmpty() ? item.name : item.displayName, *item.appPath, on, environment);
    if (!item.label)
        return ActionError::notFound();
    const QString verb = on ? QStringLiteral("enable") : QStringLiteral("disable");
    const bool daemon = item.kind == Kind::daemon;
    // The user's own domain needs no extra rights, so only daemons go through the administrator
    // runner.
    if (!daemon) {
        const Shell::RunResult result =
            environment.run(environment.tool, {verb, QStringLiteral("gui/") + environment.uid + u'/' + *item.label},
                            kToolTimeout, true);
        if (result.status != 0) {
            const QString text = result.out.trimmed();
            return ActionError::failed(text.isEmpty() ? QStringLiteral("launchctl ") + verb + QStringLiteral(" failed.")
                                                      : text);
        }
    } else if (const ActionResult failure =
                   environment.runAsAdministrator(environment.tool, {verb, QStringLiteral("system/") + *item.label})) {
        return failure;
    }
    // Success needs an entry that agrees with the request. The entry says disabled, the reverse of
    // on: after switching off, on is false and the entry must be true. A missing entry counts as a
    // failure in both directions.
    const auto override = launchdOverride(*item.label, daemon, environment);
    if (override && *override != on)
        return {};
    return ActionError::failed(PlatformWords::apply(QStringLiteral("macOS didn't record the change for ") +
                                                    item.displayName + QStringLiteral(", so nothing changed.")));
}

// Works in passes: login apps together, then launch files, then items with no file, which only get
// an explanation. A failure doesn't stop the later passes; the messages are collected and joined
// into one error. A cancelled password prompt is the exception and ends the work at once.
ActionResult removeLeftovers(const std::vector<StartupItem> &items, const Environment &environment)
{
    QStringList errors;

    // These two lists run in parallel: removeLoginItems pairs a path with the name at the same
    // index.
    QStringList loginPaths;
    QStringList loginNames;
    for (const StartupItem &item : items) {
        if (item.kind == Kind::loginApp && item.appPath) {
            loginPaths << *item.appPath;
            loginNames << item.displayName;
        }
    }
    if (!loginPaths.isEmpty())
        addFailure(errors, removeLoginItems(loginPaths, loginNames, environment));

    std::vector<StartupItem> systemJobs;
    for (const StartupItem &item : items) {
        if (item.kind == Kind::loginApp || !item.plistPath || !item.label)
            continue;
        // Files under the home folder are removed one at a time, and remove takes its own home
        // branch for them, so no password is asked. The others are collected so that they can
        // share a single prompt.
        if (inHome(*item.plistPath, environment)) {
            addFailure(errors, remove(item, environment));
        } else if (const auto failure = packageFailure(item, environment)) {
            errors << *failure;
        } else {
            systemJobs.push_back(item);
        }
    }
    if (!systemJobs.empty()) {
        const ActionResult failure = removeSystemJobs(systemJobs, environment);
        // A cancelled prompt is returned as it is, so the caller can tell it from a failure.
        // Whatever the earlier passes removed stays removed.
        if (failure && failure->kind == ActionError::Kind::cancelled)
            return failure;
        addFailure(errors, failure);
    }

    for (const StartupItem &item : items) {
        if (item.kind != Kind::loginApp && !item.plistPath)
            errors << addedThroughLoginItems(item);
    }
    if (errors.isEmpty())
        return {};
    return ActionError::failed(errors.join(u' '));
}

// Narrows the group to the items marked missing, so entries in the same group whose program still
// exists are left alone.
ActionResult removeLeftovers(const StartupGroup &group, const Environment &environment)
{
    std::vector<StartupItem> missing;
    std::copy_if(group.items.begin(), group.items.end(), std::back_inserter(missing),
                 [](const StartupItem &item) { return item.missing; });
    return removeLeftovers(missing, environment);
}

ActionResult remove(const StartupItem &item, const Environment &environment)
{
    if (item.kind == Kind::loginApp && item.appPath)
        return removeLoginItems({*item.appPath}, {item.displayName}, environment);
    if (item.plistPath && item.label) {
        if (inHome(*item.plistPath, environment)) {
            // The job is unloaded before its file moves away. The status is ignored, as a job that
            // wasn't loaded is no obstacle, and verifyRemoved checks the outcome below.
            environment.run(environment.tool, {QStringLiteral("bootout"), targetOf(item, environment)}, kToolTimeout,
                            true);
            // A value from moveToTrash is the error text; nothing means the file was moved.
            if (const auto error = environment.moveToTrash(*item.plistPath))
                return ActionError::failed(*error);
            return verifyRemoved({item}, environment);
        }
        // The package check applies only outside the home folder, before any password is asked
        // for.
        if (const auto failure = packageFailure(item, environment))
            return ActionError::failed(*failure);
        return removeSystemJobs({item}, environment);
    }
    // Reached when the item lacks a path or a label, so there is nothing to hand to the tool and
    // the user is told where to act instead.
    if (item.toggleNote)
        return ActionError::failed(*item.toggleNote);
    return ActionError::failed(addedThroughLoginItems(item));
}

} // namespace corvint::StartupLoader
