// corvint-launchctl: the service-manager commands the startup and services engine runs, over systemd, in the
// output formats the engine reads. Usage: corvint-launchctl <command> [<command> ...], each one of
//   print-disabled <domain> | print <domain>[/<unit>] | list | enable <target> | disable <target> |
//   kickstart [-k] <target> | kill SIGTERM <target> | bootout <target> | remove <unit file>
// where <domain> is "system" or "gui/<your uid>" and <target> is <domain>/<unit>.

#include "launchctl/LaunchctlCommand.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto outcome =
        corvint::LaunchctlCommand::run(arguments, corvint::LaunchctlCommand::Settings::fromEnvironment());
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    return outcome.status;
}
