#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace corvint {

// One service of the user's or the system's service manager.
struct ServiceItem {
    enum class Domain { user, system };

    QString label;
    // While it runs.
    std::optional<std::int32_t> pid;
    // The last exit status as the service manager words it.
    std::optional<QString> lastExit;
    Domain domain = Domain::user;
    std::optional<QString> plistPath;
    std::optional<QString> program;
    // The service's own words for what it does (a unit's Description=); empty when it gives none.
    QString description;
    // Supplied with the operating system.
    bool isApple = false;

    // "User:<label>" or "System:<label>": a label may be listed once in each domain.
    QString id() const
    {
        return (domain == Domain::user ? QStringLiteral("User:") : QStringLiteral("System:")) + label;
    }
    bool isRunning() const { return pid.has_value(); }
    // What the service-manager tool acts on: "gui/<real uid>/<label>" or "system/<label>".
    QString target() const;
    // The domain's name for the tool: "gui/<real uid>" or "system".
    static QString domainTarget(Domain domain);

    bool operator==(const ServiceItem &) const = default;
};

} // namespace corvint
