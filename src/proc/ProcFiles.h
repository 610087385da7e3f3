#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvint {

// Parsers of the files of /proc, the only ones in the program and its stand-ins. They take the file's text and never
// fail loudly: a text they cannot read gives false or none, and the caller skips the process or takes its fallback.
namespace ProcFiles {

// Process states as the kernel's table codes them.
inline constexpr std::int32_t stateRunnable = 2;
inline constexpr std::int32_t stateSleeping = 3;
inline constexpr std::int32_t stateStopped = 4;
inline constexpr std::int32_t stateZombie = 5;

// PF_KTHREAD in the flags field of /proc/<pid>/stat.
inline constexpr std::uint32_t kernelThreadFlag = 0x00200000;

// The fields of a /proc/<pid>/stat line this reader uses, by their number in proc(5).
namespace StatField {
inline constexpr int pid = 1;
inline constexpr int comm = 2;
inline constexpr int state = 3;
inline constexpr int ppid = 4;
inline constexpr int pgrp = 5;
inline constexpr int ttyNr = 7;
inline constexpr int tpgid = 8;
inline constexpr int flags = 9;
inline constexpr int utime = 14;
inline constexpr int stime = 15;
inline constexpr int nice = 19;
inline constexpr int numThreads = 20;
inline constexpr int starttime = 22;
} // namespace StatField

// /proc/<pid>/stat. The identity fields are required; the usage fields (utime, stime, num_threads) are read when they
// can be and `hasUsage` says so.
struct Stat {
    std::int32_t pid = 0;
    std::string_view comm; // points into the parsed text
    char state = '?';
    std::int32_t ppid = 0;
    // Job control, 0 when unreadable: the process group, the controlling terminal (0 for none) and that terminal's
    // foreground process group (-1 for none).
    std::int32_t processGroup = 0;
    std::int32_t terminal = 0;
    std::int32_t foregroundGroup = 0;
    std::uint32_t flags = 0;
    std::int32_t nice = 0;
    std::uint64_t startTicks = 0;
    bool hasUsage = false;
    std::uint64_t utimeTicks = 0;
    std::uint64_t stimeTicks = 0;
    std::int64_t threads = 0;
};
bool parseStat(std::string_view text, Stat &out);

// The table code of a one-letter state: 'Z' zombie, 'T' stopped by a signal, 'R' runnable, anything else (sleeping,
// idle, disk wait, and 't', a tracing stop that SIGCONT cannot end) sleeping.
std::int32_t stateCode(char state);

// /proc/<pid>/status: true when it gives the effective uid (second value of "Uid:"). RssAnon and VmSwap are read either
// way, 0 when absent (kernel threads, zombies).
struct Status {
    std::uint32_t uid = 0;
    std::uint64_t rssAnonKb = 0;
    std::uint64_t vmSwapKb = 0;

    std::uint64_t memoryBytes() const { return (rssAnonKb + vmSwapKb) * 1024; }
};
bool parseStatus(std::string_view text, Status &out);

// /proc/<pid>/statm, in pages: the resident set and its file-backed and shared-memory part, both required. resident -
// shared is the anonymous resident memory, status's RssAnon.
struct Statm {
    std::uint64_t residentPages = 0;
    std::uint64_t sharedPages = 0;

    // The anonymous resident memory, in bytes.
    std::uint64_t anonymousBytes(std::uint64_t pageSize) const
    {
        return (residentPages > sharedPages ? residentPages - sharedPages : 0) * pageSize;
    }
};
bool parseStatm(std::string_view text, Statm &out);

// Kilobytes of swap in use (SwapTotal - SwapFree) from /proc/meminfo; none when either line is missing.
std::optional<std::uint64_t> swapUsedKb(std::string_view meminfo);

// /proc/<pid>/io: read_bytes and write_bytes, both required.
struct Io {
    std::uint64_t readBytes = 0;
    std::uint64_t writeBytes = 0;
};
bool parseIo(std::string_view text, Io &out);

// The "btime" line of /proc/stat: seconds since 1970 at boot.
std::optional<std::int64_t> bootTime(std::string_view procStat);

// The number of times a thread was put on a processor: the third field of /proc/<pid>/task/<tid>/schedstat (or of
// /proc/<pid>/schedstat, the leader's own).
std::optional<std::uint64_t> schedstatRuns(std::string_view text);

// The one-, five- and fifteen-minute load averages at the start of /proc/loadavg.
struct LoadAverage {
    double one = 0, five = 0, fifteen = 0;
};
std::optional<LoadAverage> loadAverage(std::string_view text);

// /proc/<pid>/cmdline split at zero bytes, each argument pointing into the text; a last argument without its zero byte
// is kept as it stands, an empty text gives an empty list.
std::vector<std::string_view> splitCmdline(std::string_view data);

// The executable's path in the target of /proc/<pid>/exe, without the " (deleted)" the kernel adds once the file is
// gone; empty for a program run from memory (a memfd: "/memfd:<name> (deleted)"), which has no path.
std::string_view executablePath(std::string_view link);

// The cgroup of a process that systemd manages, from /proc/<pid>/cgroup, and the folder under /sys/fs/cgroup that
// mounts its hierarchy: the named systemd hierarchy where there is one (legacy and hybrid layouts), else the unified
// one ("0::"). None when the text has neither.
struct Cgroup {
    std::string_view mount; // "/sys/fs/cgroup" or "/sys/fs/cgroup/systemd"
    std::string_view path;  // "/user.slice/..."
};
std::optional<Cgroup> systemdCgroup(std::string_view text);

// Whether a cgroup path lies in an application unit of a user's session: a scope named "app-*.scope", a templated
// service "app-*@*.service", or any unit below an "app.slice".
bool isAppUnit(std::string_view cgroupPath);

} // namespace ProcFiles

} // namespace corvint
