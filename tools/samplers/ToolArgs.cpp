/*
 * Turns the argument list of each of two commands into an options struct, or into a help or error
 * outcome for the caller to act on. Both parsers walk the list once, left to right, and stop at
 * the first help flag or bad argument, so what earlier arguments stored stays in the caller's
 * struct even after an error. An option that is not given leaves its field as the caller set it,
 * and one given twice keeps its later value.
 */
#include "samplers/ToolArgs.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace corvint::tools::ToolArgs {

namespace {

// The whole text must be digits: "12" gives 12, while "", "+5", "-1", "12s" and a number too large
// for unsigned long all give none.
std::optional<unsigned long> count(const std::string &text)
{
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Parsed fail(std::string message)
{
    return Parsed{Outcome::error, std::move(message)};
}

bool isHelp(const std::string &arg)
{
    return arg == "-h" || arg == "--help";
}

} // namespace

// An empty result means failure, since a good list holds at least pid; parseTop tells the two
// apart by that alone.
std::vector<TopColumn> parseColumns(const std::string &value, std::string &error)
{
    static constexpr std::pair<std::string_view, TopColumn> names[] = {{"pid", TopColumn::pid},
                                                                       {"cpu", TopColumn::cpu},
                                                                       {"mem", TopColumn::mem},
                                                                       {"power", TopColumn::power},
                                                                       {"th", TopColumn::threads}};
    std::vector<TopColumn> columns;
    std::string_view rest(value);
    // For "pid,power" the first turn takes "pid" and leaves "power"; the second finds no comma,
    // takes the rest whole and ends. An empty value or a trailing comma yields an empty name,
    // which matches no column and is refused.
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        const auto known =
            std::find_if(std::begin(names), std::end(names), [name](const auto &entry) { return entry.first == name; });
        if (known == std::end(names)) {
            error = "unknown -stats column: \"" + std::string(name) + "\"";
            return {};
        }
        if (std::find(columns.begin(), columns.end(), known->second) != columns.end()) {
            error = "-stats names " + std::string(name) + " twice";
            return {};
        }
        columns.push_back(known->second);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (columns.front() != TopColumn::pid) {
        error = "-stats must start with pid";
        return {};
    }
    return columns;
}

Parsed parseTop(const std::vector<std::string> &args, TopOptions &options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Looked for only where an option may stand: in "-o -h" the "-h" is the value of -o and is
        // refused as such.
        if (isHelp(arg))
            return Parsed{Outcome::help, {}};
        if (arg != "-l" && arg != "-s" && arg != "-n" && arg != "-o" && arg != "-stats")
            return fail("unknown argument: " + arg);
        // Each option that gets this far takes a value, so this one check keeps the step to the
        // next argument in range.
        if (i + 1 == args.size())
            return fail(arg + " needs a value");
        const std::string &value = args[++i];
        // Checked but not stored, as TopOptions has no field for an order.
        if (arg == "-o") {
            if (value != "pid")
                return fail("only -o pid is supported");
            continue;
        }
        if (arg == "-stats") {
            std::string error;
            options.columns = parseColumns(value, error);
            if (options.columns.empty())
                return fail(error);
            continue;
        }
        const auto n = count(value);
        if (!n)
            return fail(arg + " needs a whole number, not " + value);
        if (arg == "-l") {
            options.samples = *n;
        } else if (arg == "-s") {
            // Only the interval refuses 0; -l 0 means until stopped, and -n 0 asks for no rows.
            if (*n == 0)
                return fail("-s needs at least 1 second");
            options.intervalSeconds = *n;
        } else {
            options.maxRows = *n;
        }
    }
    return {};
}

Parsed parseNetTop(const std::vector<std::string> &args, NetTopOptions &options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (isHelp(arg))
            return Parsed{Outcome::help, {}};
        // These take no value and change nothing in the options.
        if (arg == "-P" || arg == "-x")
            continue;
        if (arg != "-L" && arg != "-J")
            return fail("unknown argument: " + arg);
        if (i + 1 == args.size())
            return fail(arg + " needs a value");
        const std::string &value = args[++i];
        if (arg == "-L" && value != "1" && value != "0")
            return fail("only -L 1 and -L 0 are supported");
        if (arg == "-L")
            options.perRequest = value == "0";
        if (arg == "-J" && value != "bytes_in,bytes_out")
            return fail("only -J bytes_in,bytes_out is supported");
    }
    return {};
}

} // namespace corvint::tools::ToolArgs
