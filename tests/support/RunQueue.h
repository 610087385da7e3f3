#pragma once

// What the kernel counts of the time threads spent on a processor and waiting for one (schedstat). On a busy machine
// the wait grows: a test bounds a time it measured by what its own thread waited meanwhile, and tells a busy process
// by the time it wanted a processor, which the load doesn't change, rather than the time it got one.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace corvint::test {

struct RunQueueTimes {
    std::chrono::nanoseconds running{0};
    std::chrono::nanoseconds waiting{0};
};

// One schedstat file; none when it can't be read.
inline std::optional<RunQueueTimes> readRunQueueTimes(const std::filesystem::path &file)
{
    std::ifstream in(file);
    long long running = 0, waiting = 0;
    if (!(in >> running >> waiting))
        return std::nullopt;
    return RunQueueTimes{std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

// How long the calling thread has waited for a processor so far; 0 where the kernel doesn't count it.
inline std::chrono::milliseconds waitedForProcessor()
{
    const auto times = readRunQueueTimes("/proc/thread-self/schedstat");
    return times ? std::chrono::duration_cast<std::chrono::milliseconds>(times->waiting) : std::chrono::milliseconds(0);
}

// The sums over the threads of a process; none when it has gone or the kernel doesn't count them.
inline std::optional<RunQueueTimes> processRunQueueTimes(pid_t pid)
{
    std::error_code error;
    std::optional<RunQueueTimes> sum;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (const auto times = readRunQueueTimes(task.path() / "schedstat")) {
            sum = sum.value_or(RunQueueTimes{});
            sum->running += times->running;
            sum->waiting += times->waiting;
        }
    }
    return sum;
}

} // namespace corvint::test
