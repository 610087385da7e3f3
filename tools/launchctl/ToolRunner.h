#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs one program for the service-manager stand-in: argv only, no shell, stdout and stderr together, a clean
// environment when asked, and a hard deadline after which the program's process group is killed.
namespace corvint::ToolRunner {

struct Answer {
    // The exit status, 128 + the signal when a signal ended it, -1 when it could not start or ran out of time.
    int status = -1;
    bool timedOut = false;
    std::string output;
};

// `environment` empty: this process's environment.
Answer run(const std::string &program, const std::vector<std::string> &arguments,
           std::chrono::steady_clock::time_point deadline, const std::vector<std::string> &environment = {});

} // namespace corvint::ToolRunner
