#include "samplers/ProcReader.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace corvint::tools::ProcReader {

namespace {

constexpr std::uint64_t kernelThreadFlag = 0x00200000; // PF_KTHREAD

template <typename Int> bool toNumber(std::string_view s, Int &out)
{
    if (s.empty())
        return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::optional<std::int32_t> pidName(std::string_view name)
{
    std::int32_t pid = 0;
    if (name.empty() || name.front() < '1' || name.front() > '9' || !toNumber(name, pid))
        return std::nullopt;
    return pid;
}

// The first fields of s, separated by spaces or line feeds; returns how many it found.
std::size_t splitSpaces(std::string_view s, std::string_view *fields, std::size_t max)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < max) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n'))
            ++i;
        if (i >= s.size())
            break;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\n')
            ++i;
        fields[count++] = s.substr(start, i - start);
    }
    return count;
}

// The number of kB on a "Key:\t  1234 kB" line of /proc/<pid>/status.
std::uint64_t statusKilobytes(std::string_view text, std::string_view key)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        if (at == 0 || text[at - 1] == '\n')
            break;
        at += key.size();
    }
    if (at == std::string_view::npos)
        return 0;
    std::size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    std::uint64_t kb = 0;
    if (!toNumber(text.substr(i, end - i), kb))
        return 0;
    return kb * 1024;
}

} // namespace

bool parseStat(std::string_view text, ProcCounters &out)
{
    // comm may hold spaces and parentheses; it ends at the last ')'.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    out.comm = std::string(text.substr(open + 1, close - open - 1));

    // Fields from 3 (state) on; index 0 here is field 3.
    constexpr std::size_t wanted = 20; // up to field 22, starttime
    std::string_view f[wanted];
    if (splitSpaces(text.substr(close + 1), f, wanted) < wanted || f[0].size() != 1)
        return false;
    std::uint64_t flags = 0, utime = 0, stime = 0, start = 0;
    std::int64_t threads = 0;
    if (!toNumber(f[6], flags) || !toNumber(f[11], utime) || !toNumber(f[12], stime) || !toNumber(f[17], threads) ||
        !toNumber(f[19], start))
        return false;
    out.state = f[0].front();
    out.kernelThread = (flags & kernelThreadFlag) != 0;
    out.cpuTicks = utime + stime;
    out.threads = threads;
    out.startTicks = start;
    return true;
}

std::uint64_t parseStatusMemory(std::string_view text)
{
    return statusKilobytes(text, "RssAnon:") + statusKilobytes(text, "VmSwap:");
}

std::optional<std::uint64_t> parseStatmMemory(std::string_view text, std::uint64_t pageSize)
{
    std::string_view f[3];
    std::uint64_t resident = 0, shared = 0;
    if (splitSpaces(text, f, 3) < 3 || !toNumber(f[1], resident) || !toNumber(f[2], shared))
        return std::nullopt;
    return (resident > shared ? resident - shared : 0) * pageSize;
}

std::optional<bool> swapInUse(std::string_view meminfo)
{
    const auto kilobytes = [meminfo](std::string_view key) -> std::optional<std::uint64_t> {
        std::size_t at = meminfo.find(key);
        while (at != std::string_view::npos && at != 0 && meminfo[at - 1] != '\n')
            at = meminfo.find(key, at + 1);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view f[1];
        std::uint64_t kb = 0;
        if (splitSpaces(meminfo.substr(at + key.size()), f, 1) < 1 || !toNumber(f[0], kb))
            return std::nullopt;
        return kb;
    };
    const auto total = kilobytes("SwapTotal:");
    const auto free = kilobytes("SwapFree:");
    if (!total || !free)
        return std::nullopt;
    return *total > *free;
}

std::optional<std::uint64_t> parseSchedstatRuns(std::string_view text)
{
    std::string_view f[3];
    std::uint64_t runs = 0;
    if (splitSpaces(text, f, 3) < 3 || !toNumber(f[2], runs))
        return std::nullopt;
    return runs;
}

std::vector<std::int32_t> pids(const FsRoot &root)
{
    std::vector<std::int32_t> out;
    for (const std::string &name : root.listDir("/proc")) {
        if (const auto pid = pidName(name))
            out.push_back(*pid);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<ProcCounters> read(const FsRoot &root, std::int32_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string text;
    ProcCounters c;
    c.pid = pid;
    if (!root.readFile(dir + "/stat", text) || !parseStat(text, c))
        return std::nullopt;
    if (!c.kernelThread) {
        if (!root.readFile(dir + "/status", text))
            return std::nullopt;
        c.memory = parseStatusMemory(text);
    }
    // Each thread's schedstat ends with the number of times it ran; a thread that ends between the listing and
    // the read simply drops out.
    for (const std::string &tid : root.listDir(dir + "/task")) {
        if (!pidName(tid) || !root.readFile(dir + "/task/" + tid + "/schedstat", text))
            continue;
        if (const auto runs = parseSchedstatRuns(text))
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
    std::string_view f[3];
    if (splitSpaces(text, f, 3) < 3)
        return std::nullopt;
    LoadAverage avg;
    double *values[] = {&avg.one, &avg.five, &avg.fifteen};
    for (int i = 0; i < 3; ++i) {
        if (!toNumber(f[i], *values[i]))
            return std::nullopt;
    }
    return avg;
}

} // namespace corvint::tools::ProcReader
