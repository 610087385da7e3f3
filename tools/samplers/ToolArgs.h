#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvint::tools {

// What the stand-ins were asked to do. They take the arguments the engine passes, in any order; other values of
// the same options are refused rather than half-honoured.
enum class TopColumn { pid, cpu, mem, power, threads };

struct TopOptions {
    unsigned long samples = 0; // 0: until stopped
    unsigned long intervalSeconds = 1;
    std::size_t maxRows = 5000;
    // pid first, each at most once.
    std::vector<TopColumn> columns{TopColumn::pid, TopColumn::cpu, TopColumn::mem, TopColumn::power,
                                   TopColumn::threads};
};

struct NetTopOptions {
    // -L 0: one report per line read on stdin, each followed by an empty line, until stdin ends.
    bool perRequest = false;
};

namespace ToolArgs {

enum class Outcome { run, help, error };

struct Parsed {
    Outcome outcome = Outcome::run;
    std::string error;
};

// The columns of a -stats value ("pid,power"), or an error.
std::vector<TopColumn> parseColumns(const std::string &value, std::string &error);

// args excludes the program name.
Parsed parseTop(const std::vector<std::string> &args, TopOptions &options);
Parsed parseNetTop(const std::vector<std::string> &args, NetTopOptions &options);

} // namespace ToolArgs

} // namespace corvint::tools
