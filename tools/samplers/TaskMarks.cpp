/*
 * Reads from loadavg the two numbers SocketTable compares to decide whether /proc needs listing
 * again, and checks that they count in this process's own pid namespace.
 */
#include "samplers/TaskMarks.h"

#include "proc/ProcText.h"

#include <unistd.h>

#include <string>

namespace corvint::tools {

std::optional<TaskMarks> TaskMarks::parse(std::string_view loadavg)
{
    // "0.10 0.07 0.01 2/345 6789"
    std::string_view fields[6];
    if (ProcText::splitFields(loadavg, fields, 6) != 5)
        return std::nullopt;
    const std::size_t slash = fields[3].find('/');
    TaskMarks marks;
    // From "2/345" only 345 is kept: the running count before the slash changes without any
    // process starting.
    if (slash == std::string_view::npos || !ProcText::toExact(fields[3].substr(slash + 1), marks.tasks) ||
        !ProcText::toExact(fields[4], marks.lastPid))
        return std::nullopt;
    return marks;
}

bool TaskMarks::ownPidSpace(int procFd)
{
    // /proc/self names this process as the pid namespace of that /proc sees it.
    char target[32];
    const ssize_t n = ::readlinkat(procFd, "self", target, sizeof target);
    // An unreadable link counts as a foreign /proc, so SocketTable then lists at every look.
    return n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == std::to_string(::getpid());
}

} // namespace corvint::tools
