#include "platform/BlockStorage.h"

#include "platform/ProcText.h"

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

std::optional<std::vector<BlockDriver>> drivers(const FsRoot &root)
{
    const auto text = root.readFile("/proc/diskstats");
    if (!text)
        return std::nullopt;
    std::vector<BlockDriver> out;
    for (auto &d : parseDiskstats(*text)) {
        // /sys/block spells a "/" in a device name as "!".
        std::string sysName = d.name;
        std::replace(sysName.begin(), sysName.end(), '/', '!');
        const std::string sysPath = "/sys/block/" + sysName;
        const auto link = root.readLink(sysPath);
        if (!link)
            continue;
        d.isVirtual = ProcText::resolveLink(sysPath, *link).find("/devices/virtual/") != std::string::npos;
        const auto rotational = d.isVirtual ? std::nullopt : root.readFile(sysPath + "/queue/rotational");
        if (rotational) {
            const auto flag = ProcText::toU64(*rotational);
            if (flag && *flag <= 1)
                d.solidState = *flag == 0;
        }
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace corvint::BlockStorage
