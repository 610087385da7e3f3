#include "samplers/ToolArgs.h"

#include <charconv>
#include <optional>

namespace corvint::tools::ToolArgs {

namespace {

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

Parsed parseTop(const std::vector<std::string> &args, TopOptions &options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (isHelp(arg))
            return Parsed{Outcome::help, {}};
        if (arg != "-l" && arg != "-s" && arg != "-n" && arg != "-o" && arg != "-stats")
            return fail("unknown argument: " + arg);
        if (i + 1 == args.size())
            return fail(arg + " needs a value");
        const std::string &value = args[++i];
        if (arg == "-o") {
            if (value != "pid")
                return fail("only -o pid is supported");
            continue;
        }
        if (arg == "-stats") {
            if (value != "pid,cpu,mem,power,th")
                return fail("only -stats pid,cpu,mem,power,th is supported");
            continue;
        }
        const auto n = count(value);
        if (!n)
            return fail(arg + " needs a whole number, not " + value);
        if (arg == "-l") {
            options.samples = *n;
        } else if (arg == "-s") {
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
