/*
 * Turns the text of /proc/stat and /proc/loadavg into processor ticks, boot time, load averages
 * and task counters. The parsers work on text alone. The three functions that take a root read the
 * file first and pass its text on, so an unreadable file and text without the wanted line both end
 * as nothing. No state is kept between calls.
 */
#include "platform/KernelStats.h"

#include "proc/ProcFiles.h"
#include "proc/ProcText.h"

#include <algorithm>
#include <limits>

namespace corvint::KernelStats {

namespace {

std::optional<CoreTicks> parseCoreLine(std::string_view line)
{
    // "cpuN user nice system idle [iowait irq softirq steal guest guest_nice]"; guest time is already inside user
    // and nice, so it is not added again. Older kernels print fewer columns.
    std::array<std::string_view, 9> f;
    // The cap keeps count usable as a bound on f whatever splitFields returns. Nine slots hold the
    // label and the columns up to steal, so the guest columns are cut off here.
    const std::size_t count = std::min(ProcText::splitFields(line, f.data(), f.size()), f.size());
    // The label and the first four columns are required. A bare "cpu", the line that sums all
    // processors, is too short to pass.
    if (count < 5 || f[0].size() < 4 || f[0].substr(0, 3) != "cpu")
        return std::nullopt;
    const auto cpu = ProcText::toI64(f[0].substr(3));
    // Checked while still 64 bits wide, so the cast to int below can't change the number.
    if (!cpu || *cpu < 0 || *cpu > std::numeric_limits<int>::max())
        return std::nullopt;
    std::array<std::uint64_t, 8> v{};
    // Columns that an older kernel doesn't print stay 0, while one that is present but not a
    // number rejects the whole line.
    for (std::size_t i = 0; i < v.size() && i + 1 < count; ++i) {
        const auto n = ProcText::toU64(f[i + 1]);
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    CoreTicks t;
    t.cpu = static_cast<int>(*cpu);
    t.user = v[0];
    t.nice = v[1];
    // With "cpu0 100 5 40 900 20 1 2 3", system is 40 + 1 + 2 + 3 = 46 and idle is 900 + 20 = 920.
    t.system = v[2] + v[5] + v[6] + v[7];
    t.idle = v[3] + v[4];
    return t;
}

} // namespace

bool parseCoreTicks(std::string_view procStat, std::vector<CoreTicks> &out)
{
    out.clear();
    for (std::string_view line; ProcText::nextLine(procStat, line);) {
        if (line.size() > 3 && line.substr(0, 3) == "cpu" && line[3] >= '0' && line[3] <= '9') {
            // A line that doesn't parse is left out and the others still count.
            if (auto t = parseCoreLine(line))
                out.push_back(*t);
        }
    }
    return !out.empty();
}

std::optional<std::vector<CoreTicks>> parseCoreTicks(std::string_view procStat)
{
    std::vector<CoreTicks> cores;
    if (!parseCoreTicks(procStat, cores))
        return std::nullopt;
    return cores;
}

std::optional<std::int64_t> parseBootTime(std::string_view procStat)
{
    for (const auto line : ProcText::lines(procStat)) {
        const auto f = ProcText::fields(line);
        if (f.size() == 2 && f[0] == "btime")
            return ProcText::toI64(f[1]);
    }
    return std::nullopt;
}

std::optional<std::array<double, 3>> parseLoadAverage(std::string_view loadavg)
{
    const auto load = ProcFiles::loadAverage(loadavg);
    if (!load)
        return std::nullopt;
    return std::array<double, 3>{load->one, load->five, load->fifteen};
}

std::optional<std::uint64_t> parseForks(std::string_view procStat)
{
    constexpr std::string_view label = "processes ";
    for (std::size_t at = 0; at < procStat.size();) {
        // Without a final newline, find gives npos and the end of the text is taken instead; at
        // then lands past the size and the loop stops.
        const std::size_t end = std::min(procStat.find('\n', at), procStat.size());
        const std::string_view line = procStat.substr(at, end - at);
        if (line.substr(0, label.size()) == label)
            return ProcText::toU64(line.substr(label.size()));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parseTaskCount(std::string_view loadavg)
{
    // "0.20 0.18 0.12 1/80 11206"
    std::string_view f[4];
    if (ProcText::splitFields(loadavg, f, 4) < 4)
        return std::nullopt;
    const std::size_t slash = f[3].find('/');
    // The number before the slash is only checked, as proof of the expected shape: "1/80" gives
    // 80, "x/80" nothing.
    if (slash == std::string_view::npos || !ProcText::toU64(f[3].substr(0, slash)))
        return std::nullopt;
    return ProcText::toU64(f[3].substr(slash + 1));
}

std::optional<std::vector<CoreTicks>> coreTicks(const FsRoot &root)
{
    const auto text = root.readFile("/proc/stat");
    return text ? parseCoreTicks(*text) : std::nullopt;
}

std::optional<std::int64_t> bootTime(const FsRoot &root)
{
    const auto text = root.readFile("/proc/stat");
    return text ? parseBootTime(*text) : std::nullopt;
}

std::optional<std::array<double, 3>> loadAverage(const FsRoot &root)
{
    const auto text = root.readFile("/proc/loadavg");
    return text ? parseLoadAverage(*text) : std::nullopt;
}

} // namespace corvint::KernelStats
