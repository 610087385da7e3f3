#pragma once

#include "core/ActionError.h"
#include "core/LaunchctlParser.h"
#include "core/LaunchdIndex.h"
#include "core/ServiceItem.h"
#include "core/Shell.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace corvint {

// The services of the user's and the system's service manager: the list, and starting, stopping and restarting one.
// Stateless; every call blocks on the service-manager tool (or the password prompt), so callers run it off the main
// thread.
namespace ServicesLoader {

enum class Verb { start, stop, restart };

// Each tool run may take this long before it is ended.
inline constexpr double kTimeout = 10;

// What the loader reads and runs; live() gives this machine's.
struct Environment {
    QString tool; // the service-manager tool
    std::function<LaunchdIndex::Index()> index;
    std::function<Shell::RunResult(const QString &program, const QStringList &arguments, double timeout, bool merge)>
        run;
    std::function<ActionResult(const QString &program, const QStringList &arguments)> runAsAdministrator;

    static Environment live();
};

// What one load found.
struct Listing {
    std::vector<ServiceItem> services;
    // False when the tool could list neither domain: no service manager answered (none runs, as in many containers).
    bool managerRunning = true;

    bool operator==(const Listing &) const = default;
};

// The user's services, then the system's, each in the tool's order, with the description the tool gives of each. A
// domain the tool can't list contributes none.
Listing load(const Environment &environment);

// The services of the two listings, with what the index knows of each label.
std::vector<ServiceItem> merge(const std::vector<LaunchctlParser::Entry> &user,
                               const std::vector<LaunchctlParser::Entry> &system, const LaunchdIndex::Index &index);

// The tool's arguments for the verb on the service.
QStringList arguments(Verb verb, const ServiceItem &service);

// User services directly, system services behind the administrator prompt (cancelled when it is dismissed).
ActionResult perform(Verb verb, const ServiceItem &service, const Environment &environment);

} // namespace ServicesLoader

} // namespace corvint
