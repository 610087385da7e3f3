/*
 * Builds startup items, words their status and converts their enumerations to and from fixed
 * texts. Each enumeration has a table whose positions are the enumerator values: rawValue()
 * indexes it, and fromRawValue() searches it through lookup() and casts the position back. Table
 * and enumeration must therefore change together.
 */
#include "core/StartupItem.h"

#include "platform/PlatformWords.h"

#include <array>
#include <utility>

namespace corvint {

namespace {

// Compares exactly, case included, and returns the first position that matches as the enumerator.
// This holds only for enumerations numbered from 0 without gaps.
template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<QLatin1StringView, N> &texts, const QString &text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == texts[i])
            return E(i);
    }
    return std::nullopt;
}

// Kind::agent has the value 2 and so reads "Launch agent". A new enumerator needs its text at the
// same position and a larger array size, because rawValue() doesn't check the index.
constexpr std::array<QLatin1StringView, 4> kKinds{
    QLatin1StringView("Opens at login"), QLatin1StringView("App background item"), QLatin1StringView("Launch agent"),
    QLatin1StringView("System daemon")};
constexpr std::array<QLatin1StringView, 3> kWhens{QLatin1StringView("At login"), QLatin1StringView("On a schedule"),
                                                  QLatin1StringView("When needed")};
constexpr std::array<QLatin1StringView, 4> kOffReasons{
    QLatin1StringView("Switched off"), QLatin1StringView("Off in System Settings"),
    QLatin1StringView("Switched off by its app"), QLatin1StringView("Removed from login items")};
// Follows the order of LaunchdPlist::Scope, which is declared apart from the other enumerations.
constexpr std::array<QLatin1StringView, 3> kScopes{QLatin1StringView("You"), QLatin1StringView("All users"),
                                                   QLatin1StringView("System")};

} // namespace

StartupItem StartupItem::make(QString id, QString name, QString publisher, Kind kind, When when, bool enabled,
                              std::optional<QString> label, std::optional<QString> plistPath,
                              std::optional<QString> executablePath, std::optional<QString> appPath,
                              LaunchdPlist::Scope scope, bool canToggleHere, std::vector<std::int32_t> runningPids,
                              bool missing, std::optional<QString> displayName, std::optional<QString> detail,
                              std::optional<QString> ownerAppPath, std::optional<QString> ownerAppName,
                              std::optional<QString> bundleIdentifier, std::optional<QString> iconPath,
                              std::optional<QString> vendorKey, std::optional<QString> vendorName,
                              std::optional<OffReason> offReason, std::optional<QString> toggleNote,
                              std::optional<QString> scriptPath)
{
    StartupItem item;
    item.id = std::move(id);
    // Must come before `name` is moved from on the next line, or the fallback would copy a
    // moved-from string. A display name that is given but empty is kept as it is.
    item.displayName = displayName ? std::move(*displayName) : name;
    item.name = std::move(name);
    item.publisher = std::move(publisher);
    item.kind = kind;
    item.when = when;
    item.enabled = enabled;
    item.label = std::move(label);
    item.plistPath = std::move(plistPath);
    item.executablePath = std::move(executablePath);
    item.appPath = std::move(appPath);
    item.scope = scope;
    item.canToggleHere = canToggleHere;
    item.runningPids = std::move(runningPids);
    item.missing = missing;
    item.detail = std::move(detail);
    item.ownerAppPath = std::move(ownerAppPath);
    item.ownerAppName = std::move(ownerAppName);
    item.bundleIdentifier = std::move(bundleIdentifier);
    item.iconPath = std::move(iconPath);
    item.vendorKey = std::move(vendorKey);
    item.vendorName = std::move(vendorName);
    item.offReason = offReason;
    item.toggleNote = std::move(toggleNote);
    item.scriptPath = std::move(scriptPath);
    return item;
}

// The first condition that holds wins: an item that is enabled but whose program is gone reads
// "Program missing", and a reason for being off is ignored while the item is enabled.
QString StartupItem::statusText() const
{
    if (missing)
        return QStringLiteral("Program missing");
    if (enabled)
        return QStringLiteral("Enabled");
    // The wording is adapted on the way out only, so the table keeps the exact texts that
    // fromRawValue() compares with.
    if (offReason)
        return PlatformWords::apply(rawValue(*offReason));
    return QStringLiteral("Disabled");
}

bool StartupItem::removeNeedsAdministrator(const QString &home) const
{
    // Neither a login item nor an item without a launch file asks for an administrator here.
    if (kind == Kind::loginApp || !plistPath)
        return false;
    // The slash makes the match stop at a folder boundary: with home "/home/ann",
    // "/home/annex/x.service" is outside. Pass home without a trailing slash, since "/home/ann/"
    // would look for "/home/ann//".
    return !plistPath->startsWith(home + u'/');
}

QString rawValue(StartupItem::Kind kind)
{
    return kKinds[std::size_t(kind)];
}
QString rawValue(StartupItem::When when)
{
    return kWhens[std::size_t(when)];
}
QString rawValue(StartupItem::OffReason reason)
{
    return kOffReasons[std::size_t(reason)];
}
QString rawValue(LaunchdPlist::Scope scope)
{
    return kScopes[std::size_t(scope)];
}

// The text doesn't reveal the enumeration, so callers name it, as in
// fromRawValue<StartupItem::Kind>(text). "Launch agent" is found at position 2 and gives
// Kind::agent; "launch agent" gives none.
template <> std::optional<StartupItem::Kind> fromRawValue(const QString &text)
{
    return lookup<StartupItem::Kind>(kKinds, text);
}
template <> std::optional<StartupItem::When> fromRawValue(const QString &text)
{
    return lookup<StartupItem::When>(kWhens, text);
}
// Expects the raw text, not the one from statusText(), which may have been reworded.
template <> std::optional<StartupItem::OffReason> fromRawValue(const QString &text)
{
    return lookup<StartupItem::OffReason>(kOffReasons, text);
}
template <> std::optional<LaunchdPlist::Scope> fromRawValue(const QString &text)
{
    return lookup<LaunchdPlist::Scope>(kScopes, text);
}

} // namespace corvint
