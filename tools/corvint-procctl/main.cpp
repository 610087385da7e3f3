// corvint-procctl: ends another user's process, or changes its priority, as root behind the password prompt, only
// while its pid still belongs to the process the user chose. Usage:
//   corvint-procctl signal KILL|TERM <pid>:<start ticks> ... | renice <nice> <pid>:<start ticks>
// It reads nothing of the caller's environment.

#include "procctl/ProcctlCommand.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto outcome = corvint::ProcctlCommand::run(arguments);
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    return outcome.status;
}
