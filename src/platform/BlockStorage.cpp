#include "platform/BlockStorage.h"

#include "proc/ProcText.h"

#include <algorithm>

namespace corvint::BlockStorage {

namespace {

constexpr std::uint64_t kSectorSize = 512;

} // namespace

std::vector<BlockDriver> parseDiskstats(std::string_view text)
{
    std::vector<BlockDriver> out;
    for (const auto line : ProcText::lines(text)) {
        const auto f = ProcText::fields(line);
        // major minor name reads merged sectors ms writes merged sectors ms ...
        if (f.size() < 11)
            continue;
        std::uint64_t n[11] = {};
        bool ok = true;
        for (std::size_t i = 3; i < 11 && ok; ++i) {
            const auto v = ProcText::toU64(f[i]);
            ok = v.has_value();
            n[i] = v.value_or(0);
        }
        if (!ok)
            continue;
        BlockDriver d;
        d.name = std::string(f[2]);
        d.operations = n[3] + n[7];
        d.bytesRead = n[5] * kSectorSize;
        d.bytesWritten = n[9] * kSectorSize;
        d.totalTime = (n[6] + n[10]) * 1'000'000;
        out.push_back(std::move(d));
    }
    return out;
}

DeviceFacts deviceFacts(const FsRoot &root, const std::string &name)
{
    DeviceFacts facts;
    // /sys/block spells a "/" in a device name as "!".
    std::string sysName = name;
    std::replace(sysName.begin(), sysName.end(), '/', '!');
    const std::string sysPath = "/sys/block/" + sysName;
    const auto link = root.readLink(sysPath);
    if (!link)
        return facts;
    facts.isDisk = true;
    facts.isVirtual = ProcText::resolveLink(sysPath, *link).find("/devices/virtual/") != std::string::npos;
    const auto rotational = facts.isVirtual ? std::nullopt : root.readFile(sysPath + "/queue/rotational");
    if (rotational) {
        const auto flag = ProcText::toU64(*rotational);
        if (flag && *flag <= 1)
            facts.solidState = *flag == 0;
    }
    return facts;
}

std::vector<BlockDriver> disks(const FsRoot &root, std::string_view diskstats, DeviceFactsCache &cache)
{
    std::vector<BlockDriver> out;
    for (auto &d : parseDiskstats(diskstats)) {
        auto it = cache.find(d.name);
        if (it == cache.end())
            it = cache.emplace(d.name, deviceFacts(root, d.name)).first;
        const DeviceFacts &facts = it->second;
        if (!facts.isDisk)
            continue;
        d.isVirtual = facts.isVirtual;
        d.solidState = facts.solidState;
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<std::vector<BlockDriver>> drivers(const FsRoot &root)
{
    const auto text = root.readFile("/proc/diskstats");
    if (!text)
        return std::nullopt;
    DeviceFactsCache cache;
    return disks(root, *text, cache);
}

} // namespace corvint::BlockStorage
