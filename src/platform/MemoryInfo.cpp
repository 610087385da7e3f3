#include "platform/MemoryInfo.h"

#include "proc/ProcText.h"

#include <map>
#include <string>

namespace corvint::MemoryInfo {

namespace {

// A share of stalled time (percent over the last 10 s) from which pressure counts as raised.
constexpr double kStallThreshold = 10.0;

std::map<std::string, std::uint64_t, std::less<>> meminfoValues(std::string_view text)
{
    std::map<std::string, std::uint64_t, std::less<>> values;
    for (const auto line : ProcText::lines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto f = ProcText::fields(line.substr(colon + 1));
        if (f.empty())
            continue;
        const auto n = ProcText::toU64(f[0]);
        if (!n)
            continue;
        std::uint64_t bytes = *n;
        if (f.size() > 1 && f[1] == "kB")
            bytes *= 1024;
        values.emplace(std::string(line.substr(0, colon)), bytes);
    }
    return values;
}

std::uint64_t minusOrZero(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

std::vector<std::string> zramDevices(const FsRoot &root)
{
    std::vector<std::string> out;
    for (auto &name : root.listDir("/sys/block")) {
        if (name.compare(0, 4, "zram") == 0)
            out.push_back(std::move(name));
    }
    return out;
}

std::uint64_t zramInUse(const FsRoot &root, const std::vector<std::string> &devices)
{
    std::uint64_t sum = 0;
    for (const auto &name : devices) {
        if (const auto text = root.readFile("/sys/block/" + name + "/mm_stat"))
            sum += zramMemoryUsed(*text).value_or(0);
    }
    return sum;
}

std::optional<std::uint64_t> zramMemoryUsed(std::string_view mmStat)
{
    // orig_data_size compr_data_size mem_used_total ...
    const auto f = ProcText::fields(mmStat);
    if (f.size() < 3)
        return std::nullopt;
    return ProcText::toU64(f[2]);
}

std::optional<std::int64_t> pressureLevelFromStalls(std::string_view text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const auto line : ProcText::lines(text)) {
        const auto f = ProcText::fields(line);
        if (f.size() < 2 || (f[0] != "some" && f[0] != "full"))
            continue;
        for (std::size_t i = 1; i < f.size(); ++i) {
            if (f[i].substr(0, 6) == "avg10=") {
                (f[0] == "some" ? some : full) = ProcText::toDouble(f[i].substr(6));
                break;
            }
        }
    }
    if (!some && !full)
        return std::nullopt;
    if (full.value_or(0) >= kStallThreshold)
        return 4;
    if (some.value_or(0) >= kStallThreshold)
        return 2;
    return 1;
}

MemoryCounters parseMeminfo(std::string_view text)
{
    MemoryCounters m;
    const auto values = meminfoValues(text);
    auto get = [&values](std::string_view key) -> std::uint64_t {
        const auto it = values.find(key);
        return it == values.end() ? 0 : it->second;
    };
    m.total = get("MemTotal");
    m.app = get("AnonPages") + get("Shmem");
    m.wired = get("SUnreclaim") + get("KernelStack") + get("PageTables") + get("SecPageTables");
    m.compressed = get("Zswap");
    m.cached = minusOrZero(get("Buffers") + get("Cached"), get("Shmem")) + get("SReclaimable");
    m.free = get("MemFree");
    m.swapTotal = get("SwapTotal");
    m.swapUsed = minusOrZero(m.swapTotal, get("SwapFree"));
    if (m.total > 0 && values.contains("MemAvailable"))
        m.availableLevel = static_cast<std::int64_t>(get("MemAvailable") * 100 / m.total);
    return m;
}

MemoryCounters combine(std::string_view meminfo, std::uint64_t zramBytes, const std::string_view *stalls)
{
    MemoryCounters m = parseMeminfo(meminfo);
    m.compressed += zramBytes;
    if (stalls)
        m.pressureLevel = pressureLevelFromStalls(*stalls);
    if (!m.pressureLevel && m.availableLevel)
        m.pressureLevel = *m.availableLevel < 5 ? 4 : *m.availableLevel < 15 ? 2 : 1;
    return m;
}

MemoryCounters read(const FsRoot &root)
{
    const auto text = root.readFile("/proc/meminfo");
    if (!text)
        return {};
    const auto stalls = root.readFile("/proc/pressure/memory");
    const std::string_view stallText = stalls ? std::string_view(*stalls) : std::string_view();
    return combine(*text, zramInUse(root, zramDevices(root)), stalls ? &stallText : nullptr);
}

} // namespace corvint::MemoryInfo
