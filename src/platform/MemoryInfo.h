#pragma once

#include "proc/FsRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Physical memory, swap and memory pressure from /proc/meminfo, zram and the kernel's pressure stall information.
namespace corvint::MemoryInfo {

// Byte figures, already sorted into the engine's categories:
//   app        = AnonPages + Shmem
//   wired      = SUnreclaim + KernelStack + PageTables + SecPageTables
//   compressed = Zswap + the memory every zram device uses
//   cached     = Buffers + Cached - Shmem + SReclaimable
//   free       = MemFree
struct MemoryCounters {
    std::uint64_t total = 0;
    std::uint64_t app = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressed = 0;
    std::uint64_t cached = 0;
    std::uint64_t free = 0;
    std::uint64_t swapUsed = 0;
    std::uint64_t swapTotal = 0;
    // MemAvailable as a whole percentage of MemTotal; absent when either is missing.
    std::optional<std::int64_t> availableLevel;
    // 1 normal, 2 warning, 4 critical: from the stall figures of /proc/pressure/memory when the kernel keeps
    // them, else from availableLevel; absent when neither is known.
    std::optional<std::int64_t> pressureLevel;

    bool operator==(const MemoryCounters &) const = default;
};

// Every figure is 0 (and the levels absent) when /proc/meminfo can't be read.
MemoryCounters read(const FsRoot &root);

// The figures of a /proc/meminfo text, the memory zram devices use and, when the kernel keeps them, the
// /proc/pressure/memory text: what read() gives for the same files.
MemoryCounters combine(std::string_view meminfo, std::uint64_t zramBytes, const std::string_view *stalls);

// The zram devices of /sys/block, and the memory the ones given use together.
std::vector<std::string> zramDevices(const FsRoot &root);
std::uint64_t zramInUse(const FsRoot &root, const std::vector<std::string> &devices);
// The memory one device uses (mem_used_total), from the text of its mm_stat; none when it doesn't say.
std::optional<std::uint64_t> zramMemoryUsed(std::string_view mmStat);

// The figures of one /proc/meminfo text alone: compressed counts Zswap only and the pressure level is absent.
MemoryCounters parseMeminfo(std::string_view text);

// The pressure level of one /proc/pressure/memory text; absent when it has no readable "some" and "full" lines.
std::optional<std::int64_t> pressureLevelFromStalls(std::string_view text);

} // namespace corvint::MemoryInfo
