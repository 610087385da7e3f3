#pragma once

#include "proc/FsRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvint::tools {

// The cumulative counters of one process that the top stand-in turns into a row.
struct ProcCounters {
    std::int32_t pid = 0;
    std::string comm;
    char state = '?';
    std::uint64_t startTicks = 0; // start time after boot, in clock ticks: tells a reused pid apart
    std::uint64_t cpuTicks = 0;   // utime + stime
    std::uint64_t memory = 0;     // RssAnon + VmSwap, in bytes
    std::int64_t threads = 0;
    std::uint64_t runs = 0; // times any of its threads was put on a processor, summed over live threads
    bool kernelThread = false;
};

struct LoadAverage {
    double one = 0, five = 0, fifteen = 0;
};

// Reads /proc below a root folder. A process that vanishes while it is read is left out.
namespace ProcReader {

std::vector<std::int32_t> pids(const FsRoot &root);
std::optional<ProcCounters> read(const FsRoot &root, std::int32_t pid);
// Every process, in pid order.
std::vector<ProcCounters> readAll(const FsRoot &root);
std::optional<LoadAverage> loadAverage(const FsRoot &root);

// The fields of a /proc/<pid>/stat line: comm, state, cpu ticks, flags, threads, start time.
bool parseStat(std::string_view text, ProcCounters &out);
// RssAnon + VmSwap from /proc/<pid>/status, in bytes; 0 for a process without memory of its own.
std::uint64_t parseStatusMemory(std::string_view text);
// The same from /proc/<pid>/statm (resident - shared pages), which has no swap figure: right only while no swap is in
// use. None when the text can't be read.
std::optional<std::uint64_t> parseStatmMemory(std::string_view text, std::uint64_t pageSize);
// Whether /proc/meminfo shows swap in use (SwapTotal above SwapFree); none when it lacks either line.
std::optional<bool> swapInUse(std::string_view meminfo);
// The run count (third field) of a schedstat file.
std::optional<std::uint64_t> parseSchedstatRuns(std::string_view text);

} // namespace ProcReader

} // namespace corvint::tools
