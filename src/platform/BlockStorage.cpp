/*
 * Turns the kernel's block device counters into per-disk figures or one sum over the physical
 * disks. The table's text is parsed line by line, and each device name is matched with facts from
 * /sys/block that the caller's cache holds between calls. Partitions drop out at that step, since
 * they have no entry of their own there. A single disk's stat text goes through the same counter
 * parser without touching the cache.
 */
#include "platform/BlockStorage.h"

#include "proc/ProcText.h"

#include <algorithm>

namespace corvint::BlockStorage {

namespace {

// The kernel counts in units of 512 bytes here, whatever the device's own block size.
constexpr std::uint64_t kSectorSize = 512;

struct DiskstatsLine {
    std::string_view name;
    std::uint64_t device = 0;
    std::uint64_t operations = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t totalTime = 0;
};

// The eight counters both files start with: reads merged sectors ms writes merged sectors ms.
bool parseCounters(const std::string_view *f, DiskstatsLine &out)
{
    std::uint64_t n[8] = {};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto v = ProcText::toU64(f[i]);
        if (!v)
            return false;
        n[i] = *v;
    }
    // Merged requests are left out. For "100 5 800 20 50 3 400 30" this gives 150 operations,
    // 409600 bytes read, 204800 bytes written and 50 ms, stored as 50000000 ns.
    out.operations = n[0] + n[4];
    out.bytesRead = n[2] * kSectorSize;
    out.bytesWritten = n[6] * kSectorSize;
    out.totalTime = (n[3] + n[7]) * 1'000'000;
    return true;
}

bool parseLine(std::string_view line, DiskstatsLine &out)
{
    // major minor name, then the counters.
    std::string_view f[11];
    if (ProcText::splitFields(line, f, 11) < 11 || !parseCounters(f + 3, out))
        return false;
    // The name is a view into the caller's text, so it must not outlive that text.
    out.name = f[2];
    // Major number in the upper half, minor in the lower, so 8:1 becomes 0x800000001 and two
    // devices can be compared in one step.
    out.device = (ProcText::toU64(f[0]).value_or(0) << 32) | ProcText::toU64(f[1]).value_or(0);
    return true;
}

std::string sysBlockPath(std::string_view name)
{
    // /sys/block spells a "/" in a device name as "!".
    std::string path = "/sys/block/";
    path += name;
    // Starts after the 11 characters of "/sys/block/", so only slashes of the name change:
    // cciss/c0d0 becomes /sys/block/cciss!c0d0.
    std::replace(path.begin() + 11, path.end(), '/', '!');
    return path;
}

std::optional<bool> solidState(const FsRoot &root, const std::string &sysPath)
{
    const auto rotational = root.readFile(sysPath + "/queue/rotational");
    if (!rotational)
        return std::nullopt;
    const auto flag = ProcText::toU64(*rotational);
    // Rotational 0 means solid state and 1 means spinning; any other content counts as unknown.
    if (flag && *flag <= 1)
        return *flag == 0;
    return std::nullopt;
}

// Calls f(line, facts) for each disk of the text, in its order.
template <typename F> void eachDisk(const FsRoot &root, std::string_view text, DeviceFactsCache &cache, F &&f)
{
    // Raised before use, so the first pass is 1 and the 0 in a fresh entry never passes for
    // already seen.
    const std::uint64_t pass = ++cache.pass;
    std::size_t seen = 0;
    DiskstatsLine d;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        if (!parseLine(line, d))
            continue;
        // Partitions are cached as well, which spares looking for their absent /sys/block link on
        // each pass.
        auto it = cache.entries.find(d.name);
        if (it == cache.entries.end()) {
            it = cache.entries.emplace(std::string(d.name), DeviceFactsCache::Entry()).first;
            it->second.device = d.device;
            it->second.facts = deviceFacts(root, it->first);
        } else if (it->second.device != d.device) {
            // The number under this name changed, so the whole entry is replaced, including its
            // pass mark and any pending recheck.
            it->second = DeviceFactsCache::Entry();
            it->second.device = d.device;
            it->second.facts = deviceFacts(root, it->first);
        } else if (it->second.recheckSolidState) {
            it->second.facts.solidState = solidState(root, sysBlockPath(d.name));
        }
        DeviceFactsCache::Entry &entry = it->second;
        entry.recheckSolidState = false;
        // A name that appears twice is counted once, so that seen is the number of distinct names
        // in this text.
        if (entry.seenInPass != pass) {
            entry.seenInPass = pass;
            ++seen;
        }
        if (entry.facts.isDisk)
            f(d, entry.facts);
    }
    // The sweep runs only when something is stale: with 5 entries cached and 4 names seen, the one
    // with an older pass mark is removed.
    if (cache.entries.size() > seen)
        std::erase_if(cache.entries, [pass](const auto &entry) { return entry.second.seenInPass != pass; });
}

BlockDriver driverOf(const DiskstatsLine &d)
{
    BlockDriver driver;
    driver.name = std::string(d.name);
    driver.operations = d.operations;
    driver.bytesRead = d.bytesRead;
    driver.bytesWritten = d.bytesWritten;
    driver.totalTime = d.totalTime;
    return driver;
}

} // namespace

std::vector<BlockDriver> parseDiskstats(std::string_view text)
{
    std::vector<BlockDriver> out;
    DiskstatsLine d;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        if (!parseLine(line, d))
            continue;
        out.push_back(driverOf(d));
    }
    return out;
}

void DeviceFactsCache::recheckSolidState()
{
    // Virtual devices are skipped, because a recheck would give them a flag that deviceFacts()
    // deliberately leaves unset.
    for (auto &[name, entry] : entries)
        entry.recheckSolidState = entry.facts.isDisk && !entry.facts.isVirtual;
}

DeviceFacts deviceFacts(const FsRoot &root, const std::string &name)
{
    DeviceFacts facts;
    const std::string sysPath = sysBlockPath(name);
    const auto link = root.readLink(sysPath);
    if (!link)
        return facts;
    facts.isDisk = true;
    // The link is resolved against its own location first, since the test needs the full device
    // path.
    facts.isVirtual = ProcText::resolveLink(sysPath, *link).find("/devices/virtual/") != std::string::npos;
    if (!facts.isVirtual)
        facts.solidState = solidState(root, sysPath);
    return facts;
}

std::vector<BlockDriver> disks(const FsRoot &root, std::string_view diskstats, DeviceFactsCache &cache)
{
    std::vector<BlockDriver> out;
    eachDisk(root, diskstats, cache, [&out](const DiskstatsLine &d, const DeviceFacts &facts) {
        BlockDriver driver = driverOf(d);
        driver.isVirtual = facts.isVirtual;
        driver.solidState = facts.solidState;
        out.push_back(std::move(driver));
    });
    return out;
}

DiskTotals physicalTotals(const FsRoot &root, std::string_view diskstats, DeviceFactsCache &cache,
                          std::vector<std::string> *counted)
{
    DiskTotals totals;
    if (counted)
        counted->clear();
    eachDisk(root, diskstats, cache, [&totals, counted](const DiskstatsLine &d, const DeviceFacts &facts) {
        if (facts.isVirtual)
            return;
        if (counted)
            counted->emplace_back(d.name);
        // A disk that doesn't say leaves the flag of an earlier one standing.
        if (facts.solidState)
            totals.solidState = facts.solidState;
        totals.bytesRead += d.bytesRead;
        totals.bytesWritten += d.bytesWritten;
        totals.totalTime += d.totalTime;
        totals.operations += d.operations;
    });
    return totals;
}

std::string statPath(std::string_view name)
{
    return sysBlockPath(name) + "/stat";
}

std::optional<DiskTotals> parseStat(std::string_view text)
{
    std::string_view f[8];
    DiskstatsLine d;
    // The stat text has no device numbers or name in front, so the counters begin at the first
    // field.
    if (ProcText::splitFields(ProcText::trim(text), f, 8) < 8 || !parseCounters(f, d))
        return std::nullopt;
    DiskTotals totals;
    totals.bytesRead = d.bytesRead;
    totals.bytesWritten = d.bytesWritten;
    totals.totalTime = d.totalTime;
    totals.operations = d.operations;
    return totals;
}

std::optional<std::vector<BlockDriver>> drivers(const FsRoot &root)
{
    const auto text = root.readFile("/proc/diskstats");
    if (!text)
        return std::nullopt;
    // The cache lasts for this call alone, so every device is looked up afresh.
    DeviceFactsCache cache;
    return disks(root, *text, cache);
}

} // namespace corvint::BlockStorage
