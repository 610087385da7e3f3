/*
 * Turns the words after "--dev" into a DevCommand, or into none when they don't fit. The first
 * word picks a branch, and each branch checks the number and form of its own arguments, fills its
 * own fields and returns, leaving the others at their defaults. Shots and site share the code at
 * the end, since both take a folder and a wait.
 */
#include "ui/devtools/DevCommand.h"

#include <cmath>

namespace corvint {

namespace {

std::optional<double> secondsIn(const QString &text, double limit = 3600)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > limit)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DevCommand> DevCommand::parse(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString &name = arguments.front();
    DevCommand command;
    if (name == QLatin1String("demo")) {
        if (arguments.size() != 1)
            return std::nullopt;
        command.entry = Entry::demo;
        return command;
    }
    if (name == QLatin1String("gridfuzz")) {
        bool ok = false;
        command.entry = Entry::gridfuzz;
        // Without a count ok stays false, so a bare "gridfuzz" is refused by the same test as
        // "gridfuzz x" and "gridfuzz -1".
        command.iterations = arguments.size() >= 2 ? arguments.at(1).toLongLong(&ok) : 0;
        if (!ok || command.iterations < 0)
            return std::nullopt;
        if (arguments.size() == 2)
            return command;
        if (arguments.size() != 4 || arguments.at(2) != QLatin1String("--seconds"))
            return std::nullopt;
        // Up to seven days, 604800 seconds, in place of the default hour.
        command.seconds = secondsIn(arguments.at(3), 7 * 24 * 3600);
        if (!command.seconds)
            return std::nullopt;
        return command;
    }
    if (name == QLatin1String("selftest-run") || name == QLatin1String("selftest-hang")) {
        if (arguments.size() != 2 || arguments.at(1).isEmpty())
            return std::nullopt;
        command.entry = name == QLatin1String("selftest-run") ? Entry::selftestRun : Entry::selftestHang;
        command.probe = arguments.at(1);
        return command;
    }
    if (name == QLatin1String("audit")) {
        if (arguments.size() != 1)
            return std::nullopt;
        command.entry = Entry::audit;
        return command;
    }
    if (name == QLatin1String("soak")) {
        if (arguments.size() != 3 || arguments.at(1).isEmpty())
            return std::nullopt;
        bool ok = false;
        // Not read with secondsIn(): zero and negative times are valid here and mean set up only,
        // and there is no upper bound.
        const double value = arguments.at(2).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        command.entry = Entry::soak;
        command.target = arguments.at(1);
        command.seconds = value;
        return command;
    }
    if (name == QLatin1String("motion")) {
        if (arguments.size() < 2 || arguments.size() > 3 || arguments.at(1).isEmpty())
            return std::nullopt;
        if (arguments.size() == 3 && arguments.at(2) != QLatin1String("--declarative"))
            return std::nullopt;
        command.entry = Entry::motion;
        command.folder = arguments.at(1);
        // The check above leaves --declarative as the only possible third word, so the count alone
        // decides.
        command.declarative = arguments.size() == 3;
        return command;
    }
    // The last two names share their form, so any other word ends here as unknown.
    if (name != QLatin1String("shots") && name != QLatin1String("site"))
        return std::nullopt;
    command.entry = name == QLatin1String("shots") ? Entry::shots : Entry::site;
    if (arguments.size() < 3 || arguments.size() > 4 || arguments.at(1).isEmpty())
        return std::nullopt;
    command.folder = arguments.at(1);
    const std::optional<double> wait = secondsIn(arguments.at(2));
    if (!wait)
        return std::nullopt;
    command.wait = *wait;
    if (arguments.size() == 4) {
        if (command.entry == Entry::site) {
            if (arguments.at(3) != QLatin1String("--demo"))
                return std::nullopt;
            command.demo = true;
        } else {
            // Empty parts are dropped: "a,,b" gives two pages, and a lone "," gives none, which
            // stands for all pages. The names themselves aren't checked here.
            command.pages = arguments.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
    }
    return command;
}

QString DevCommand::usage()
{
    return QStringLiteral("usage: corvint --dev shots <folder> <wait> [page,...] | site <folder> <wait> [--demo] | demo"
                          " | gridfuzz <n> [--seconds S] | soak <page|menubar|none> <seconds>"
                          " | motion <folder> [--declarative] | audit | selftest-run <probe> | selftest-hang <probe>");
}

} // namespace corvint
