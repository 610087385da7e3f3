#pragma once

#include "proc/FsRoot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Traffic counters of the machine's whole disks, from /proc/diskstats and the disks' own stat files.
namespace corvint::BlockStorage {

struct BlockDriver {
    std::string name;
    // Backed by a file, memory or other devices (loop, ram, zram, device-mapper, md): the kernel keeps such
    // devices under /devices/virtual.
    bool isVirtual = false;
    // From queue/rotational; absent when the kernel doesn't say, and for virtual devices.
    std::optional<bool> solidState;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    // Time spent on reads plus time spent on writes, in nanoseconds.
    std::uint64_t totalTime = 0;
    std::uint64_t operations = 0;

    bool operator==(const BlockDriver &) const = default;
};

// One entry per disk of /sys/block, in /proc/diskstats order; partitions are left out. Nothing when
// /proc/diskstats can't be read.
std::optional<std::vector<BlockDriver>> drivers(const FsRoot &root);

// What /sys/block says about a device; fixed while the device stays attached.
struct DeviceFacts {
    // Whether /sys/block has the device: partitions have no entry there.
    bool isDisk = false;
    bool isVirtual = false;
    std::optional<bool> solidState;
};

// The facts of the devices of /proc/diskstats by name. An entry is looked up afresh when the device number under its
// name changes (another device took the name) and dropped when the name leaves /proc/diskstats.
struct DeviceFactsCache {
    struct Entry {
        std::uint64_t device = 0;
        DeviceFacts facts;
        std::uint64_t seenInPass = 0;
        bool recheckSolidState = false;
    };
    std::map<std::string, Entry, std::less<>> entries;
    std::uint64_t pass = 0;

    // The one fact an administrator can change while a device stays: the disks read their rotational flag again at
    // their next use.
    void recheckSolidState();
};

DeviceFacts deviceFacts(const FsRoot &root, const std::string &name);

// The disks among the lines of a /proc/diskstats text, as drivers() gives them; facts missing from the cache are
// looked up and kept there.
std::vector<BlockDriver> disks(const FsRoot &root, std::string_view diskstats, DeviceFactsCache &cache);

// The traffic of the disks that are not virtual, summed, and the solid-state flag of the last of them that says.
struct DiskTotals {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t totalTime = 0;
    std::uint64_t operations = 0;
    std::optional<bool> solidState;

    bool operator==(const DiskTotals &) const = default;
};
// `counted`, when given, gets the names of the disks summed, in the text's order.
DiskTotals physicalTotals(const FsRoot &root, std::string_view diskstats, DeviceFactsCache &cache,
                          std::vector<std::string> *counted = nullptr);

// One disk's counters from /sys/block, the same the disk's line of /proc/diskstats has after its name, at a fraction
// of the kernel's work: that table is made for every device and partition on every read.
std::string statPath(std::string_view diskstatsName);
// The counters of a stat text; solidState is left unset. Nothing for a text with fewer than eight numbers.
std::optional<DiskTotals> parseStat(std::string_view text);

// Every readable line of a /proc/diskstats text, partitions included, with the name and the traffic counters
// filled in; what /sys says about the device is left at its default.
std::vector<BlockDriver> parseDiskstats(std::string_view text);

} // namespace corvint::BlockStorage
