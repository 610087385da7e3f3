#pragma once

#include "proc/FsRoot.h"
#include "proc/ProcFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvint::tools {

// The cumulative counters of one process that the top stand-in turns into a row.
struct ProcCounters {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::string comm;
    char state = '?';
    std::uint64_t startTicks = 0; // start time after boot, in clock ticks: tells a reused pid apart
    std::uint64_t cpuTicks = 0;   // utime + stime
    std::uint64_t memory = 0;     // RssAnon + VmSwap, in bytes
    std::int64_t threads = 0;
    std::uint64_t runs = 0; // times any of its threads was put on a processor,
                            // summed over live threads
    bool kernelThread = false;
    // The kernel's nanosecond clock of the process (every thread included), where it can be read.
    std::optional<std::uint64_t> cpuNanos;
    // Tells a reused pid apart where the start time was not read: a number the reader gives each process it meets.
    std::uint64_t life = 0;
};

using LoadAverage = ProcFiles::LoadAverage;

// Reads /proc below a root folder. A process that vanishes while it is read is left out.
namespace ProcReader {

std::vector<std::int32_t> pids(const FsRoot &root);
std::optional<ProcCounters> read(const FsRoot &root, std::int32_t pid);
// Every process, in pid order.
std::vector<ProcCounters> readAll(const FsRoot &root);
std::optional<LoadAverage> loadAverage(const FsRoot &root);

// The counters a parsed stat line gives (all but memory and runs); false when it lacks the usage fields.
bool fromStat(const ProcFiles::Stat &stat, ProcCounters &out);

} // namespace ProcReader

} // namespace corvint::tools
