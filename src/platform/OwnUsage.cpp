/*
 * Measures this process's processor time through getrusage and its memory through
 * /proc/self/status, each giving 0 when its source fails.
 */
#include "platform/OwnUsage.h"

#include "proc/ProcFiles.h"

#include <sys/resource.h>

#include <string>

namespace corvint::OwnUsage {

double processorSeconds()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    const auto seconds = [](const timeval &time) {
        // Whole seconds plus microseconds: 2 s and 500,000 µs make 2.5.
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t footprint(const FsRoot &root)
{
    std::string text;
    ProcFiles::Status status;
    if (!root.readFile("/proc/self/status", text))
        return 0;
    // The memory lines count even where the uid line is unreadable.
    ProcFiles::parseStatus(text, status);
    return status.memoryBytes();
}

} // namespace corvint::OwnUsage
