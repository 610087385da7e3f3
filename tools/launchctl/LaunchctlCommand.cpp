/*
 * Carries out launchctl-style commands through systemctl and prints the answers in launchctl's
 * layout. run() parses the whole argument list first, so one wrong word refuses all the commands,
 * then checks the removals together, and only then works through the commands in order. They share
 * one Outcome, in which the text adds up and the first failing status stays while later commands
 * still run. One Runner makes the systemctl calls under a single deadline. Settings decide which
 * domains are accepted and which programs and folders are used, and an elevated run takes none of
 * those paths from the environment.
 */
#include "launchctl/LaunchctlCommand.h"

#include "launchctl/Quarantine.h"
#include "launchctl/SystemdAnswers.h"
#include "launchctl/ToolRunner.h"
#include "launchctl/UnitRemoval.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvint::LaunchctlCommand {

namespace {

// The flag picks systemctl's --system or --user; the text is the name that the answers print.
struct Domain {
    bool system = true;
    std::string text;
};

// The domain is set for each verb. The label stays empty for print-disabled, list, remove and a
// print of a whole domain; a removal names its unit through the path instead.
struct Command {
    std::string verb;
    Domain domain;
    std::string label; // empty for a whole domain
    // Set by kickstart -k.
    bool restart = false;
    std::string path; // remove
};

// Holds either commands or an error: refuse() empties the list, and an argument list that parses
// gives at least one command. run() relies on this and looks only at whether the list is empty.
struct Parse {
    std::vector<Command> commands;
    std::string error;
};

// Accepts exact texts only. For uid 1000, "gui/1000" is a domain while "gui/1001" and "gui/" are
// not. An elevated run gets the system domain alone, even for its own uid.
std::optional<Domain> parseDomain(std::string_view text, const Settings &settings)
{
    if (text == "system")
        return Domain{true, "system"};
    if (!settings.elevated && text == "gui/" + std::to_string(settings.uid))
        return Domain{false, std::string(text)};
    return std::nullopt;
}

// "<domain>/<label>".
std::optional<std::pair<Domain, std::string>> parseTarget(std::string_view text, const Settings &settings)
{
    // A gui domain has a slash of its own, so the split is at the second one:
    // "gui/1000/foo.service" gives "gui/1000" and "foo.service", while "system/foo.service" splits
    // at the first. "gui/1000" alone has no second slash and is no target.
    std::size_t slash = text.find('/');
    if (slash != std::string_view::npos && text.substr(0, slash) == "gui")
        slash = text.find('/', slash + 1);
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto domain = parseDomain(text.substr(0, slash), settings);
    const std::string_view label = text.substr(slash + 1);
    if (!domain || !isValidUnitName(label))
        return std::nullopt;
    return std::pair{*domain, std::string(label)};
}

// The folder must equal an allowed one letter for letter, so
// "/etc/systemd/system/a.wants/b.service" is refused, and so is a path that reaches an allowed
// folder through "..". Only the text is compared; the disk isn't looked at here.
bool isRemovable(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    const std::string folder = path.substr(0, slash);
    for (const std::string &allowed : removableFolders()) {
        if (folder == allowed)
            return isValidUnitName(std::string_view(path).substr(slash + 1));
    }
    return false;
}

// Turns the words into commands, or refuses them all at the first one that doesn't fit, before
// systemctl has run at all.
Parse parse(const std::vector<std::string> &arguments, const Settings &settings)
{
    Parse result;
    std::size_t at = 0;
    // Gives nothing at the end of the list, so a command that lacks its last word is refused and
    // no read goes past the end.
    auto next = [&]() -> std::optional<std::string> {
        if (at == arguments.size())
            return std::nullopt;
        return arguments[at++];
    };
    // Drops the commands already parsed, so that a mistake in the third one also keeps the first
    // two from running.
    auto refuse = [&](const std::string &why) {
        result.commands.clear();
        result.error = why;
        return result;
    };
    if (arguments.empty())
        return refuse("no command");
    while (at < arguments.size()) {
        Command command;
        // The loop condition guarantees that there is a word to take here.
        command.verb = *next();
        const std::string &verb = command.verb;
        if (verb == "print-disabled" || verb == "print") {
            const auto word = next();
            if (!word)
                return refuse(verb + " needs a domain");
            // The domain is tried first; as it has to match exactly, a target such as
            // "system/foo.service" falls through to the next branch, which only print may use.
            if (const auto domain = parseDomain(*word, settings)) {
                command.domain = *domain;
            } else if (const auto target = verb == "print" ? parseTarget(*word, settings) : std::nullopt) {
                command.domain = target->first;
                command.label = target->second;
            } else {
                return refuse("not a domain or service of this user: " + *word);
            }
        } else if (verb == "list") {
            // list takes no argument, so its domain follows from who runs it: gui/1000 for uid
            // 1000, system for root.
            command.domain =
                settings.uid == 0 ? Domain{true, "system"} : Domain{false, "gui/" + std::to_string(settings.uid)};
            // An elevated run may still have the user's uid; it gets the system domain, as in
            // parseDomain().
            if (settings.elevated)
                command.domain = Domain{true, "system"};
        } else if (verb == "enable" || verb == "disable" || verb == "kickstart" || verb == "kill" ||
                   verb == "bootout") {
            // May be empty. Compared with a text an empty word is unequal, so "kill" without a
            // signal is refused just below, and "kickstart -k" without a unit at the check for a
            // missing service.
            std::optional<std::string> word = next();
            if (verb == "kickstart" && word == "-k") {
                command.restart = true;
                word = next();
            } else if (verb == "kill") {
                if (word != "SIGTERM")
                    return refuse("kill takes only SIGTERM");
                word = next();
            }
            if (!word)
                return refuse(verb + " needs a service");
            const auto target = parseTarget(*word, settings);
            if (!target)
                return refuse("not a service of this user: " + *word);
            command.domain = target->first;
            command.label = target->second;
        } else if (verb == "remove") {
            const auto word = next();
            if (!word || !isRemovable(*word))
                return refuse("not a unit file that can be removed: " + word.value_or(""));
            command.path = *word;
            // Set for the /user folders too, but run() uses the domain only for units in a /system
            // folder.
            command.domain = Domain{true, "system"};
        } else {
            return refuse("unknown command: " + verb);
        }
        result.commands.push_back(std::move(command));
    }
    return result;
}

// Makes a message fit one line of output: line breaks and tabs become spaces and the ends are
// trimmed, while spaces inside stay. "Failed\ntry again\n" becomes "Failed try again".
std::string oneLine(std::string text)
{
    for (char &c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    const std::size_t first = text.find_first_not_of(' ');
    // Nothing but blanks gives an empty text, which failWith() takes as the sign to use its own
    // sentence.
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// In UTC, so a change of time zone or to summer time doesn't put the stamps out of order. The text
// has 15 characters, well within the buffer.
std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

class Runner {
public:
    // The deadline is set once, here, and shared by all calls: if the budget is 10 seconds and the
    // first call takes 7, the others have 3 left between them. The settings are kept by reference
    // and must outlive the runner.
    explicit Runner(const Settings &settings)
        : m_settings(settings), m_deadline(std::chrono::steady_clock::now() + settings.budget)
    {}

    ToolRunner::Answer systemctl(const Domain &domain, std::vector<std::string> arguments) const
    {
        // The scope goes in front of the verb, and --no-pager is there because the output is
        // captured, not shown on a terminal.
        arguments.insert(arguments.begin(), {domain.system ? "--system" : "--user", "--no-pager"});
        ToolRunner::Answer answer =
            ToolRunner::run(m_settings.systemctl, arguments, m_deadline, m_settings.childEnvironment);
        // Replaces whatever had arrived so far, so the message a caller prints gives the timeout
        // and not half an answer.
        if (answer.timedOut)
            answer.output = "systemd didn't answer in time.";
        return answer;
    }

    // Looks below the configured root, so a FragmentPath of "/etc/systemd/system/a.service" is
    // sought under that folder. An empty or relative path counts as missing, and so does a link
    // whose target is gone, since stat follows links.
    bool exists(const std::string &path) const
    {
        struct stat info {};
        return !path.empty() && path.front() == '/' && stat((m_settings.root + path).c_str(), &info) == 0;
    }

private:
    const Settings &m_settings;
    std::chrono::steady_clock::time_point m_deadline;
};

// Adds the text each time but keeps the first failing status: failures with 5 and then 1 end with
// 5. A status of zero or below becomes 1, so a reported failure can't end the program with 0.
void fail(Outcome &outcome, int status, const std::string &text)
{
    outcome.output += text + "\n";
    if (outcome.status == 0)
        outcome.status = status > 0 ? status : 1;
}

void failWith(Outcome &outcome, const ToolRunner::Answer &answer, const std::string &verb)
{
    const std::string text = oneLine(answer.output);
    fail(outcome, answer.status, text.empty() ? "systemctl " + verb + " failed." : text);
}

// The only properties that units from services() carry. Code that reads another one from them has
// to add it here, or value() gives an empty text.
const char *kServiceProperties =
    "--property=Id,Description,MainPID,ExecMainCode,ExecMainStatus,FragmentPath,LoadState,ActiveState";

// The states count besides the pid because a unit can be active without a main process, such as a
// one-shot service that remains active after it exits.
bool isRunning(const SystemdAnswers::Properties &unit)
{
    const auto active = unit.find("ActiveState");
    const std::string state = active == unit.end() ? std::string() : active->second;
    return SystemdAnswers::mainPid(unit) > 0 || state == "active" || state == "activating" || state == "deactivating" ||
           state == "reloading";
}

// A property that is missing and one that is empty look the same to the caller.
std::string value(const SystemdAnswers::Properties &unit, const char *key)
{
    const auto found = unit.find(key);
    return found == unit.end() ? std::string() : found->second;
}

// The loaded services worth listing: not a desktop app's transient unit, and with its file or still running.
std::optional<std::vector<SystemdAnswers::Properties>> services(const Runner &runner, const Domain &domain,
                                                                Outcome &outcome)
{
    // Without a value the call failed and the failure is already in the outcome, so callers just
    // return. An empty list is a good answer with nothing to show.
    const auto answer = runner.systemctl(domain, {"show", kServiceProperties, "--", "*.service"});
    if (answer.status != 0) {
        failWith(outcome, answer, "show");
        return std::nullopt;
    }
    std::vector<SystemdAnswers::Properties> kept;
    for (SystemdAnswers::Properties &unit : SystemdAnswers::parseShow(answer.output)) {
        const std::string id = value(unit, "Id");
        if (!isValidUnitName(id) || id.starts_with("app-"))
            continue;
        // A unit whose file has been deleted stays in the list while it runs and drops out once it
        // has stopped.
        const bool fromFile = value(unit, "LoadState") == "loaded" && runner.exists(value(unit, "FragmentPath"));
        if (!fromFile && !isRunning(unit))
            continue;
        kept.push_back(std::move(unit));
    }
    return kept;
}

void printDisabled(const Runner &runner, const Command &command, Outcome &outcome)
{
    const auto answer = runner.systemctl(command.domain, {"list-unit-files", "--type=service", "--output=json"});
    // Also empty when systemctl succeeded but its answer couldn't be parsed. The status is then 0,
    // which fail() turns into 1.
    const auto units = answer.status == 0 ? SystemdAnswers::parseUnitFiles(answer.output) : std::nullopt;
    if (!units) {
        failWith(outcome, answer, "list-unit-files");
        return;
    }
    outcome.output += "disabled services = {\n";
    for (const auto &unit : *units) {
        // Has no value for a state that counts as neither enabled nor disabled; such a unit is
        // left out.
        const auto disabled = SystemdAnswers::disabledState(unit.state);
        if (disabled && isValidUnitName(unit.name))
            outcome.output += "\t\"" + unit.name + (*disabled ? "\" => disabled\n" : "\" => enabled\n");
    }
    outcome.output += "}\n";
}

void printDomain(const Runner &runner, const Command &command, Outcome &outcome)
{
    const auto units = services(runner, command.domain, outcome);
    if (!units)
        return;
    outcome.output += command.domain.text + " = {\n\tservices = {\n";
    for (const auto &unit : *units) {
        // The pid is printed as it is, where list() writes "-" for a unit without a process.
        outcome.output += "\t\t" + std::to_string(SystemdAnswers::mainPid(unit)) + "\t" +
                          SystemdAnswers::lastExit(unit) + "\t" + value(unit, "Id") + "\n";
    }
    // launchd jobs carry no description; units do, in a block of their own that readers of the services block pass.
    outcome.output += "\t}\n\n\tdescriptions = {\n";
    for (const auto &unit : *units) {
        // A unit without a description gets no line here, so this block can be shorter than the
        // services block.
        if (const auto description = SystemdAnswers::description(unit))
            outcome.output += "\t\t\"" + value(unit, "Id") + "\" => " + *description + "\n";
    }
    outcome.output += "\t}\n}\n";
}

void printService(const Runner &runner, const Command &command, Outcome &outcome)
{
    // systemctl show also succeeds for a unit it doesn't know and reports that in LoadState, so
    // the status alone doesn't settle whether the service exists.
    const auto answer = runner.systemctl(
        command.domain, {"show", "--property=Id,LoadState,FragmentPath,ExecStart", "--", command.label});
    if (answer.status != 0) {
        failWith(outcome, answer, "show");
        return;
    }
    const auto blocks = SystemdAnswers::parseShow(answer.output);
    // The test for an empty list has to come first, since front() needs an element.
    if (blocks.empty() || value(blocks.front(), "LoadState") != "loaded" ||
        !runner.exists(value(blocks.front(), "FragmentPath"))) {
        fail(outcome, kNotFound,
             "Could not find service \"" + command.label + "\" in domain for " + command.domain.text);
        return;
    }
    outcome.output += command.domain.text + "/" + command.label + " = {\n";
    // The line is left out when no program can be read from ExecStart; the block is printed all
    // the same.
    if (const auto program = SystemdAnswers::execStartProgram(value(blocks.front(), "ExecStart")))
        outcome.output += "\tprogram = " + *program + "\n";
    outcome.output += "}\n";
}

void list(const Runner &runner, const Command &command, Outcome &outcome)
{
    const auto units = services(runner, command.domain, outcome);
    if (!units)
        return;
    outcome.output += "PID\tStatus\tLabel\n";
    for (const auto &unit : *units) {
        const long pid = SystemdAnswers::mainPid(unit);
        outcome.output += (pid > 0 ? std::to_string(pid) : std::string("-")) + "\t" + SystemdAnswers::lastExit(unit) +
                          "\t" + value(unit, "Id") + "\n";
    }
}

// Runs one systemctl verb on the command's unit. The arguments start with the verb, which also
// names the call in a failure message, so they must not be empty. With "--" in front, the label is
// read as a unit and not as an option: "kill --signal=SIGTERM -- foo.service".
void simple(const Runner &runner, const Command &command, const std::vector<std::string> &arguments, Outcome &outcome)
{
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--", command.label});
    const auto answer = runner.systemctl(command.domain, all);
    if (answer.status != 0)
        failWith(outcome, answer, arguments.front());
}

// Why the run's removals may not go ahead, checked before anything changes, so that a refused removal never leaves a
// unit stopped and disabled in place; and each removal's entry as checked.
UnitRemoval::Check checkRemovals(const std::vector<Command> &commands, const Settings &settings)
{
    // The paths keep the order of the commands, because run() pairs entries and removals by
    // position.
    std::vector<std::string> paths;
    for (const Command &command : commands) {
        if (command.verb == "remove")
            paths.push_back(command.path);
    }
    if (paths.empty())
        return {};
    return UnitRemoval::check(paths, settings.root, settings.quarantine);
}

} // namespace

bool isValidUnitName(std::string_view name)
{
    constexpr std::string_view suffix = ".service";
    if (name.size() > 255 || name.size() <= suffix.size() || !name.ends_with(suffix) || name.front() == '-' ||
        name.front() == '.')
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
                             c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
        if (!allowed)
            return false;
    }
    return true;
}

// isRemovable() compares a path's folder with these as whole texts, so they carry no slash at the
// end.
const std::vector<std::string> &removableFolders()
{
    static const std::vector<std::string> folders{"/etc/systemd/system", "/etc/systemd/user", "/usr/lib/systemd/system",
                                                  "/usr/lib/systemd/user"};
    return folders;
}

Settings Settings::fromEnvironment()
{
    return fromProcess(getuid(), geteuid(), [](const char *name) { return std::getenv(name); });
}

// Either effective root or the mere presence of PKEXEC_UID makes the run elevated. An ordinary
// user who sets that variable only loses by it: the gui domain is refused and the path overrides
// below are ignored.
Settings Settings::fromProcess(unsigned uid, unsigned euid, const std::function<const char *(const char *)> &variable)
{
    Settings settings;
    settings.uid = uid;
    // Root is root however it was reached (pkexec, sudo -E, a root script): only what it is, never what the caller's
    // environment says, decides whose programs and folders it uses.
    settings.elevated = euid == 0 || variable("PKEXEC_UID") != nullptr;
    // Kept as a function, so the time is taken at each removal and not when the settings are made.
    settings.stamp = utcStamp;
    // Returns before the overrides are read, which is what keeps the caller's paths out of an
    // elevated run.
    if (settings.elevated) {
        // Root runs systemctl with nothing of the caller's environment: no bus address, no pager, no locale files.
        settings.childEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                                     "SYSTEMD_PAGER=", "SYSTEMD_COLORS=0"};
        return settings;
    }
    // An unset variable becomes an empty text, which fails the test for a leading slash below and
    // leaves the default in place.
    auto text = [&variable](const char *name) {
        const char *set = variable(name);
        return std::string(set ? set : "");
    };
    // Only an absolute path replaces the default; a bare "systemctl" is ignored.
    if (const std::string systemctl = text("CORVINT_SYSTEMCTL"); systemctl.starts_with('/'))
        settings.systemctl = systemctl;
    if (const std::string root = text("CORVINT_LAUNCHCTL_ROOT"); root.starts_with('/'))
        settings.root = root;
    if (const std::string folder = text("CORVINT_REMOVED_FOLDER"); folder.starts_with('/'))
        settings.quarantine = folder;
    return settings;
}

Outcome run(const std::vector<std::string> &arguments, const Settings &settings)
{
    Outcome outcome;
    const Parse parsed = parse(arguments, settings);
    if (parsed.commands.empty()) {
        outcome.status = kUsage;
        outcome.output = "corvint-launchctl: " + parsed.error + "\n";
        return outcome;
    }
    // Covers the removals of the whole run, before its first command is carried out.
    const UnitRemoval::Check removals = checkRemovals(parsed.commands, settings);
    if (!removals.refusals.empty()) {
        outcome.status = 1;
        for (const std::string &refusal : removals.refusals)
            outcome.output += refusal + "\n";
        outcome.output += "Nothing was changed.\n";
        return outcome;
    }
    // Position in removals.entries. It moves on with each remove command, also one that is skipped
    // further down, so that later removals still meet their own entry.
    std::size_t removal = 0;
    const Runner runner(settings);
    // Gathers the need for a reload, so that systemd reloads once after the loop however many
    // units go.
    bool reload = false;
    for (const Command &command : parsed.commands) {
        const std::string &verb = command.verb;
        if (verb == "print-disabled") {
            printDisabled(runner, command, outcome);
        } else if (verb == "print") {
            if (command.label.empty())
                printDomain(runner, command, outcome);
            else
                printService(runner, command, outcome);
        } else if (verb == "list") {
            list(runner, command, outcome);
        } else if (verb == "enable" || verb == "disable") {
            simple(runner, command, {verb}, outcome);
        } else if (verb == "kickstart") {
            // With -k a running unit is stopped and started again; a plain start leaves a running
            // one alone.
            simple(runner, command, {command.restart ? "restart" : "start"}, outcome);
        } else if (verb == "kill") {
            simple(runner, command, {"kill", "--signal=SIGTERM"}, outcome);
        } else if (verb == "bootout") {
            // disable runs even if stop fails. Both messages are then printed, and the status is
            // that of the first failure.
            simple(runner, command, {"stop"}, outcome);
            simple(runner, command, {"disable"}, outcome);
        } else if (verb == "remove") {
            const UnitRemoval::Checked &entry = removals.entries.at(removal++);
            const std::size_t slash = command.path.find_last_of('/');
            const std::string folder = command.path.substr(0, slash);
            const std::string name = command.path.substr(slash + 1);
            // Earlier commands may have taken a while since the check, so the entry is compared
            // again just before it is touched. If it differs, the unit is neither stopped nor
            // moved, and the loop goes on with the next command.
            if (entry.present && !UnitRemoval::unchanged(entry, settings.root)) {
                fail(outcome, 1, command.path + " changed after it was checked, so it stays in place.");
                continue;
            }
            // Nothing there: nothing of that name is stopped, and the move says what is missing.
            if (entry.present && folder.ends_with("/system")) {
                // Whether it was loaded or enabled at all doesn't matter: what counts is that it no longer is.
                Command unit = command;
                // A remove command has no label, and simple() needs one; the domain is already
                // system from parsing.
                unit.label = name;
                Outcome ignored;
                // Both calls come before the move, while systemd can still find the unit's file.
                // Their failures go into an outcome that is thrown away, so they change neither
                // the output nor the status.
                simple(runner, unit, {"stop"}, ignored);
                simple(runner, unit, {"disable"}, ignored);
                reload = true;
            }
            const std::string stamp = settings.stamp ? settings.stamp() : utcStamp();
            // Units in the /user folders come straight here, without a stop, a disable or a
            // reload.
            const auto moved = Quarantine::move(settings.root + folder, name, settings.quarantine, stamp);
            if (moved.error)
                fail(outcome, 1, *moved.error);
        }
    }
    // Runs after the moves, so that systemd reads the folders without the removed files, and also
    // when one of the removals failed.
    if (reload) {
        const auto answer = runner.systemctl(Domain{true, "system"}, {"daemon-reload"});
        if (answer.status != 0)
            failWith(outcome, answer, "daemon-reload");
    }
    return outcome;
}

} // namespace corvint::LaunchctlCommand
