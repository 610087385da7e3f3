/*
 * Turns the service manager's printed listings into one list of services, and starts, stops or
 * restarts a single service. load() prints both domains through the Environment, parses the text,
 * joins each entry with the launchd index by label and then adds descriptions from the same text.
 * perform() turns a verb into the tool's arguments and picks the runner by domain. Nothing is kept
 * between calls; whatever touches the machine comes in through the Environment.
 */
#include "core/ServicesLoader.h"

#include "core/StartupLoader.h"
#include "platform/HelperPrograms.h"

namespace corvint::ServicesLoader {

namespace {

// The file a service was loaded from: its own, else for an instance ("name@x.service") its template's.
const LaunchdPlist *launchFile(const LaunchdIndex::Index &index, const QString &label)
{
    // An exact match wins, so an instance with a file of its own is not given its template's.
    if (const auto found = index.constFind(label); found != index.constEnd())
        return &*found;
    const qsizetype at = label.indexOf(u'@');
    const qsizetype dot = label.lastIndexOf(u'.');
    // A missing @ or dot gives -1 and ends here, as do a leading @ and an empty instance name such
    // as "getty@.service".
    if (at <= 0 || dot <= at + 1)
        return nullptr;
    const auto found = index.constFind(label.left(at + 1) + label.mid(dot));
    return found == index.constEnd() ? nullptr : &*found;
}

void append(std::vector<ServiceItem> &out, const std::vector<LaunchctlParser::Entry> &entries,
            ServiceItem::Domain domain, const LaunchdIndex::Index &index)
{
    for (const LaunchctlParser::Entry &entry : entries) {
        if (entry.label.startsWith(QLatin1StringView("application.")))
            continue;
        ServiceItem item;
        item.label = entry.label;
        item.pid = entry.pid;
        item.lastExit = entry.lastExit;
        item.domain = domain;
        const LaunchdPlist *file = launchFile(index, entry.label);
        // A label without a file is still listed, with its path and program unset.
        if (file) {
            item.plistPath = file->path;
            item.program = file->program;
        }
        // Either sign is enough, and the null test must come before the file is asked.
        item.isApple = entry.label.startsWith(QLatin1StringView("com.apple.")) || (file && file->isApple());
        out.push_back(std::move(item));
    }
}

} // namespace

Environment Environment::live()
{
    Environment environment;
    environment.tool = HelperPrograms::launchctl();
    environment.index = [] { return LaunchdIndex::load(); };
    environment.run = [](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        return Shell::run(program, arguments, timeout, merge);
    };
    // Root runs the tool only when nobody but root could have replaced it.
    environment.runAsAdministrator = StartupLoader::administratorRunner(0, Elevation());
    return environment;
}

std::vector<ServiceItem> merge(const std::vector<LaunchctlParser::Entry> &user,
                               const std::vector<LaunchctlParser::Entry> &system, const LaunchdIndex::Index &index)
{
    std::vector<ServiceItem> out;
    out.reserve(user.size() + system.size());
    append(out, user, ServiceItem::Domain::user, index);
    append(out, system, ServiceItem::Domain::system, index);
    return out;
}

Listing load(const Environment &environment)
{
    const LaunchdIndex::Index index = environment.index();
    // One domain that exits with 0 is enough: status 1 for the user and 0 for the system still
    // counts as answered.
    bool answered = false;
    auto print = [&](ServiceItem::Domain domain) {
        const Shell::RunResult result = environment.run(
            environment.tool, {QStringLiteral("print"), ServiceItem::domainTarget(domain)}, kTimeout, true);
        answered = answered || result.status == 0;
        return result.out;
    };
    const QString user = print(ServiceItem::Domain::user);
    const QString system = print(ServiceItem::Domain::system);
    std::vector<ServiceItem> services =
        merge(LaunchctlParser::parsePrintServices(user), LaunchctlParser::parsePrintServices(system), index);
    // The descriptions stay apart by domain because the same label can occur in both.
    const std::map<QString, QString> userWords = LaunchctlParser::parseDescriptions(user);
    const std::map<QString, QString> systemWords = LaunchctlParser::parseDescriptions(system);
    for (ServiceItem &service : services) {
        const auto &words = service.domain == ServiceItem::Domain::user ? userWords : systemWords;
        if (const auto found = words.find(service.label); found != words.end())
            service.description = found->second;
    }
    return {std::move(services), answered};
}

QStringList arguments(Verb verb, const ServiceItem &service)
{
    switch (verb) {
    case Verb::start:
        return {QStringLiteral("kickstart"), service.target()};
    case Verb::stop:
        return {QStringLiteral("kill"), QStringLiteral("SIGTERM"), service.target()};
    case Verb::restart:
        return {QStringLiteral("kickstart"), QStringLiteral("-k"), service.target()};
    }
    return {};
}

ActionResult perform(Verb verb, const ServiceItem &service, const Environment &environment)
{
    const QStringList args = arguments(verb, service);
    if (service.domain == ServiceItem::Domain::system)
        return environment.runAsAdministrator(environment.tool, args);
    const Shell::RunResult result = environment.run(environment.tool, args, kTimeout, true);
    // Errors are merged into the output, so on failure the text can hold the tool's own complaint;
    // blank output with status 3 becomes "launchctl failed (3).".
    if (result.status == 0)
        return std::nullopt;
    const QString message = result.out.trimmed();
    return ActionError::failed(message.isEmpty() ? QStringLiteral("launchctl failed (") +
                                                       QString::number(result.status) + QStringLiteral(").")
                                                 : message);
}

} // namespace corvint::ServicesLoader
