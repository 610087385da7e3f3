/*
 * Builds one set of memory counters from several kernel files. read fetches the texts and the zram
 * total, and combine puts them together: parseMeminfo fills the categories, zram is added to the
 * compressed part, and the pressure level comes from the stall figures or, failing those, from the
 * share of available memory. Except for read, zramDevices and zramInUse, the functions work on
 * text alone. Nothing is kept between calls.
 */
#include "platform/MemoryInfo.h"

#include "proc/ProcText.h"

#include <algorithm>
#include <array>
#include <string>

namespace corvint::MemoryInfo {

namespace {

// A share of stalled time (percent over the last 10 s) from which pressure counts as raised.
constexpr double kStallThreshold = 10.0;

// The /proc/meminfo figures the categories are made of.
enum Key : std::size_t {
    memTotal,
    memFree,
    memAvailable,
    buffers,
    cached,
    anonPages,
    shmem,
    sReclaimable,
    sUnreclaim,
    kernelStack,
    pageTables,
    secPageTables,
    zswap,
    swapTotal,
    swapFree,
    // Has to stay last, since it sizes both arrays.
    keyCount
};

// The order must match Key, because a name's position here is used as its index into the values.
constexpr std::array<std::string_view, keyCount> kKeyNames{
    "MemTotal",   "MemFree",     "MemAvailable", "Buffers",       "Cached", "AnonPages", "Shmem",    "SReclaimable",
    "SUnreclaim", "KernelStack", "PageTables",   "SecPageTables", "Zswap",  "SwapTotal", "SwapFree",
};

// Bytes per key; a key the text doesn't have (with a readable number) is absent. Like a map filled in file order, the
// first line of a key counts.
using MeminfoValues = std::array<std::optional<std::uint64_t>, keyCount>;

MeminfoValues meminfoValues(std::string_view text)
{
    MeminfoValues values;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto name = std::find(kKeyNames.begin(), kKeyNames.end(), line.substr(0, colon));
        if (name == kKeyNames.end())
            continue;
        auto &value = values[static_cast<std::size_t>(name - kKeyNames.begin())];
        if (value)
            continue;
        std::string_view f[2];
        const std::size_t count = ProcText::splitFields(line.substr(colon + 1), f, 2);
        if (count == 0)
            continue;
        const auto n = ProcText::toU64(f[0]);
        if (!n)
            continue;
        // A "kB" figure is in units of 1024 bytes, so "2 kB" is stored as 2048; a figure without
        // that unit is taken as it is.
        value = count > 1 && f[1] == "kB" ? *n * 1024 : *n;
    }
    return values;
}

std::uint64_t minusOrZero(std::uint64_t a, std::uint64_t b)
{
    // The operands are unsigned, so a plain subtraction would wrap to a huge number if b were
    // larger, as can happen with figures that don't quite agree.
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
        // A device whose mm_stat can't be read or parsed adds 0, and the others still count.
        if (const auto text = root.readFile("/sys/block/" + name + "/mm_stat"))
            sum += zramMemoryUsed(*text).value_or(0);
    }
    return sum;
}

std::optional<std::uint64_t> zramMemoryUsed(std::string_view mmStat)
{
    // orig_data_size compr_data_size mem_used_total ...
    std::string_view f[3];
    if (ProcText::splitFields(mmStat, f, 3) < 3)
        return std::nullopt;
    return ProcText::toU64(f[2]);
}

std::optional<std::int64_t> pressureLevelFromStalls(std::string_view text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        std::array<std::string_view, 8> f;
        const std::size_t count = std::min(ProcText::splitFields(line, f.data(), f.size()), f.size());
        if (count < 2 || (f[0] != "some" && f[0] != "full"))
            continue;
        // Starts behind the "some" or "full" label and stops at the 10-second average; the longer
        // averages play no part.
        for (std::size_t i = 1; i < count; ++i) {
            if (f[i].substr(0, 6) == "avg10=") {
                (f[0] == "some" ? some : full) = ProcText::toDouble(f[i].substr(6));
                break;
            }
        }
    }
    // Having no figure differs from having no pressure: nothing is returned, and combine can then
    // fall back on available memory.
    if (!some && !full)
        return std::nullopt;
    // The graver case is tested first. With some at 12.5 and full at 3 the level is 2; once full
    // reaches 10 it is 4, whatever some says.
    if (full.value_or(0) >= kStallThreshold)
        return 4;
    if (some.value_or(0) >= kStallThreshold)
        return 2;
    return 1;
}

MemoryCounters parseMeminfo(std::string_view text)
{
    MemoryCounters m;
    const MeminfoValues values = meminfoValues(text);
    auto get = [&values](Key key) -> std::uint64_t { return values[key].value_or(0); };
    m.total = get(memTotal);
    m.app = get(anonPages) + get(shmem);
    m.wired = get(sUnreclaim) + get(kernelStack) + get(pageTables) + get(secPageTables);
    m.compressed = get(zswap);
    // The kernel's Cached includes Shmem, which is already counted under app, so it is taken out
    // here. Buffers 100, Cached 900, Shmem 300 and SReclaimable 50 give 700 + 50 = 750.
    m.cached = minusOrZero(get(buffers) + get(cached), get(shmem)) + get(sReclaimable);
    m.free = get(memFree);
    m.swapTotal = get(swapTotal);
    m.swapUsed = minusOrZero(m.swapTotal, get(swapFree));
    // Avoids a division by zero and leaves the level unset when MemAvailable is absent, which get
    // would report as 0. The percentage is rounded down: 3 GiB of 16 GiB gives 18.
    if (m.total > 0 && values[memAvailable])
        m.availableLevel = static_cast<std::int64_t>(get(memAvailable) * 100 / m.total);
    return m;
}

MemoryCounters combine(std::string_view meminfo, std::uint64_t zramBytes, const std::string_view *stalls)
{
    MemoryCounters m = parseMeminfo(meminfo);
    m.compressed += zramBytes;
    if (stalls)
        m.pressureLevel = pressureLevelFromStalls(*stalls);
    // Used only when the stalls gave no level: 4% available gives 4, 14% gives 2, and 15% or more
    // gives 1.
    if (!m.pressureLevel && m.availableLevel)
        m.pressureLevel = *m.availableLevel < 5 ? 4 : *m.availableLevel < 15 ? 2 : 1;
    return m;
}

MemoryCounters read(const FsRoot &root)
{
    const auto text = root.readFile("/proc/meminfo");
    // Without meminfo the counters keep their defaults, and the other files aren't read.
    if (!text)
        return {};
    const auto stalls = root.readFile("/proc/pressure/memory");
    // Only a view, so stalls has to outlive the combine call. A null pointer tells combine that
    // the file couldn't be read, as opposed to being empty.
    const std::string_view stallText = stalls ? std::string_view(*stalls) : std::string_view();
    return combine(*text, zramInUse(root, zramDevices(root)), stalls ? &stallText : nullptr);
}

} // namespace corvint::MemoryInfo
