/*
 * Takes a one-off snapshot of the processes below a root folder, with no state kept between calls.
 * readAll lists the pids and passes each to read, which fills the counters from stat, then status,
 * then the threads' schedstat files. fromStat also serves callers that have parsed a stat line
 * themselves.
 */
#include "samplers/ProcReader.h"

#include "proc/ProcText.h"

#include <algorithm>
#include <string_view>

namespace corvint::tools::ProcReader {

namespace {

std::optional<std::int32_t> pidName(std::string_view name)
{
    std::int32_t pid = 0;
    // The first character must be 1 to 9, which drops "self", "-5", "0" and "007" before any
    // parsing.
    if (name.empty() || name.front() < '1' || name.front() > '9' || !ProcText::toExact(name, pid))
        return std::nullopt;
    return pid;
}

} // namespace

bool fromStat(const ProcFiles::Stat &stat, ProcCounters &out)
{
    // Checked before the first write, so a false return leaves `out` untouched.
    if (!stat.hasUsage)
        return false;
    out.ppid = stat.ppid;
    out.comm.assign(stat.comm);
    out.state = stat.state;
    out.kernelThread = (stat.flags & ProcFiles::kernelThreadFlag) != 0;
    out.cpuTicks = stat.utimeTicks + stat.stimeTicks;
    out.threads = stat.threads;
    out.startTicks = stat.startTicks;
    return true;
}

std::vector<std::int32_t> pids(const FsRoot &root)
{
    std::vector<std::int32_t> out;
    for (const std::string &name : root.listDir("/proc")) {
        if (const auto pid = pidName(name))
            out.push_back(*pid);
    }
    // Sorted as numbers: as names, "10" would come before "9".
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<ProcCounters> read(const FsRoot &root, std::int32_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string text;
    ProcCounters c;
    c.pid = pid;
    ProcFiles::Stat stat;
    // fromStat copies the name into `c` here, before `text` is reused for the next file.
    if (!root.readFile(dir + "/stat", text) || !ProcFiles::parseStat(text, stat) || !fromStat(stat, c))
        return std::nullopt;
    // Relies on the flag fromStat has just set; a kernel thread keeps memory at 0.
    if (!c.kernelThread) {
        if (!root.readFile(dir + "/status", text))
            return std::nullopt;
        ProcFiles::Status status;
        ProcFiles::parseStatus(text,
                               status); // the owner isn't needed, the memory lines are read without it
        c.memory = status.memoryBytes();
    }
    // Each thread's schedstat ends with the number of times it ran; a thread that ends between the listing and the read
    // simply drops out.
    for (const std::string &tid : root.listDir(dir + "/task")) {
        if (!pidName(tid) || !root.readFile(dir + "/task/" + tid + "/schedstat", text))
            continue;
        // A line without a run count adds nothing, and the process is still returned.
        if (const auto runs = ProcFiles::schedstatRuns(text))
            c.runs += *runs;
    }
    return c;
}

std::vector<ProcCounters> readAll(const FsRoot &root)
{
    std::vector<ProcCounters> out;
    for (const std::int32_t pid : pids(root)) {
        if (auto c = read(root, pid))
            out.push_back(std::move(*c));
    }
    return out;
}

std::optional<LoadAverage> loadAverage(const FsRoot &root)
{
    std::string text;
    if (!root.readFile("/proc/loadavg", text))
        return std::nullopt;
    return ProcFiles::loadAverage(text);
}

} // namespace corvint::tools::ProcReader
