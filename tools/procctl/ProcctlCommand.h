#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What root does to another user's process for the process actions, behind the password prompt: end it, or give all
// its threads a nice value. The prompt may stay up for minutes, so each process comes with the start time Corvint saw
// (clock ticks after boot, as /proc/<pid>/stat gives it) and is checked at the moment it is acted on: a pid that
// belongs to a later process by then is left alone, as one that has gone. Every argument is checked before anything
// is done, so a bad word anywhere means nothing is done.
//   signal KILL|TERM <pid>:<start ticks> [<pid>:<start ticks> ...]
//   renice <nice> <pid>:<start ticks>
namespace corvint::ProcctlCommand {

// The status of a run with an argument that isn't accepted.
inline constexpr int kUsage = 64;
// The status of a run in which every process had ended (its pid perhaps taken by another) before it was acted on.
inline constexpr int kGone = 3;

struct Outcome {
    int status = 0;
    // A line for each process that couldn't be acted on, other than one that had gone.
    std::string output;
};

Outcome run(const std::vector<std::string> &arguments);

// Gives each thread the nice value, anchored to the process behind `processFolder` (its open /proc/<pid> folder):
// what lands on an id that by then names another process's thread is undone. 0 when a thread of the process got the
// value, ESRCH when none was there, else why not.
int reniceThreads(int processFolder, const std::vector<std::int32_t> &threads, int nice);

} // namespace corvint::ProcctlCommand
