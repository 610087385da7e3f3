#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvint::tools {

// Two figures of /proc/loadavg that move whenever the kernel makes a task: the pid it gave last (the last field) and
// the tasks there are (after the "/"). A listing of /proc stands while they stand where they stood just before it: a
// new process takes the pid the kernel gives next, which moves the last pid, an ended one lowers the count, and only a
// whole turn of the pids between two looks could bring the last pid back to the same number with as many tasks.
struct TaskMarks {
    std::uint64_t tasks = 0;
    std::int32_t lastPid = 0;

    bool operator==(const TaskMarks &) const = default;

    // None unless the text has both.
    static std::optional<TaskMarks> parse(std::string_view loadavg);
    // Whether the /proc open at `procFd` is that of this program's own pid namespace, the one whose last pid the marks
    // give.
    static bool ownPidSpace(int procFd);
};

} // namespace corvint::tools
