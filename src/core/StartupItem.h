#pragma once

#include "core/LaunchdPlist.h"

#include <QDir>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

// One thing that starts on its own: a login item, an app's background item, a user or system service.
struct StartupItem {
    // Declared in rank order: items of a group are ordered by it.
    enum class Kind { loginApp, appAgent, agent, daemon };
    enum class When { login, scheduled, onDemand };
    enum class OffReason { switchedOff, systemSettings, byApp, removedFromLogin };

    // The same for the same item across loads.
    QString id;
    // The display name, with the detail in parentheses when there is one.
    QString name;
    QString publisher;
    Kind kind = Kind::agent;
    When when = When::onDemand;
    // It starts on its own.
    bool enabled = false;
    std::optional<QString> label;
    std::optional<QString> plistPath;
    std::optional<QString> executablePath;
    std::optional<QString> appPath;
    LaunchdPlist::Scope scope = LaunchdPlist::Scope::user;
    // This application may switch it on and off.
    bool canToggleHere = false;
    std::vector<std::int32_t> runningPids;
    bool missing = false;
    QString displayName;
    std::optional<QString> detail;
    std::optional<QString> ownerAppPath;
    std::optional<QString> ownerAppName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> iconPath;
    std::optional<QString> vendorKey;
    std::optional<QString> vendorName;
    std::optional<OffReason> offReason;
    std::optional<QString> toggleNote;
    std::optional<QString> scriptPath;

    // Every field in order; no display name means the name.
    static StartupItem
    make(QString id, QString name, QString publisher, Kind kind, When when, bool enabled, std::optional<QString> label,
         std::optional<QString> plistPath, std::optional<QString> executablePath, std::optional<QString> appPath,
         LaunchdPlist::Scope scope, bool canToggleHere, std::vector<std::int32_t> runningPids, bool missing,
         std::optional<QString> displayName, std::optional<QString> detail, std::optional<QString> ownerAppPath,
         std::optional<QString> ownerAppName, std::optional<QString> bundleIdentifier, std::optional<QString> iconPath,
         std::optional<QString> vendorKey, std::optional<QString> vendorName, std::optional<OffReason> offReason,
         std::optional<QString> toggleNote, std::optional<QString> scriptPath);

    QString statusText() const;
    bool toggleNeedsAdministrator() const { return kind == Kind::daemon; }
    bool canRemove() const { return kind == Kind::loginApp || plistPath.has_value(); }
    // A launch file outside the user's home folder.
    bool removeNeedsAdministrator(const QString &home = QDir::homePath()) const;

    bool operator==(const StartupItem &) const = default;
};

// The raw texts of the enumerations; an exact text gives its case, any other text none.
QString rawValue(StartupItem::Kind kind);
QString rawValue(StartupItem::When when);
QString rawValue(StartupItem::OffReason reason);
QString rawValue(LaunchdPlist::Scope scope);
template <typename E> std::optional<E> fromRawValue(const QString &text);
template <> std::optional<StartupItem::Kind> fromRawValue(const QString &text);
template <> std::optional<StartupItem::When> fromRawValue(const QString &text);
template <> std::optional<StartupItem::OffReason> fromRawValue(const QString &text);
template <> std::optional<LaunchdPlist::Scope> fromRawValue(const QString &text);

} // namespace corvint
