#pragma once

#include "platform/Date.h"
#include "proc/FsRoot.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvint {

// The kernel's process interface, read from /proc. Every function takes the root that /proc lies under, so tests
// run the real readers on fixture trees. Callable from any thread.
namespace LibProc {

// One process of the kernel's table.
struct Kinfo {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::uint32_t uid = 0; // effective
    QString comm;
    std::int32_t stat = 0; // ProcFiles::stateStopped, stateZombie, ...
    std::int32_t flags = 0;
    std::int32_t nice = 0;
    Date start = 0;

    // The per-process usage that Linux reports with the table (stat and status), so a pass reads each file once.
    // False only when the stat line's usage fields could not be read.
    bool hasUsage = false;
    std::uint64_t cpuTicks = 0; // utime + stime
    std::int64_t threads = 0;
    std::uint64_t footprint = 0; // (RssAnon + VmSwap) bytes
    // When the stat line was read, in nanoseconds of the reader's monotonic clock (ProcTable only): the moment
    // cpuTicks stand for, which a rate has to divide by.
    std::uint64_t sampledAt = 0;
};

// Every process, sorted by pid; empty when /proc cannot be listed. A process that ends while it is read is left out.
std::vector<Kinfo> allProcesses(const FsRoot &root = FsRoot());

// The executable's path; none when it cannot be read (another user's process, a kernel thread, a vanished pid).
std::optional<QString> path(std::int32_t pid, const FsRoot &root = FsRoot());

// The argument vector; an empty list for a process without one (kernel thread, zombie); none when unreadable.
std::optional<QStringList> arguments(std::int32_t pid, const FsRoot &root = FsRoot());

// The number of open descriptors; none when the list cannot be read or is empty.
std::optional<int> openFileCount(std::int32_t pid, const FsRoot &root = FsRoot());

// The account name of a uid, or the uid in decimal when it has none. Both are cached for the life of the program.
// Below the system root the system's user database answers (network accounts included); below any other root, that
// root's /etc/passwd alone, so a fixture tree names its own users whatever accounts the machine has.
QString userName(std::uint32_t uid, const FsRoot &root = FsRoot());

// The real user id of this program.
std::uint32_t realUid();

// Online processors, at least 1; read once.
int cpuCount();

// Nanoseconds per processor-time clock tick; read once.
double ticksToNanos();

// Seconds since 1970 at boot, read once per root for the life of the program: /proc/stat's value moves when the
// wall clock is stepped, and start times made from it must not. 0 when it cannot be read.
Date bootTime(const FsRoot &root = FsRoot());

} // namespace LibProc

} // namespace corvint
