/*
 * Answers questions about the processor from kernel text files, read through the given FsRoot on
 * every call. The kinds of cores come from two sources in a fixed order: the cpu_core and cpu_atom
 * lists if either can be read, otherwise the cpu_capacity values of the cpuN folders. clusters
 * returns how many processors there are of each kind and efficientProcessors returns their
 * numbers. Both treat whatever lies below the largest capacity as efficient, so a change to that
 * rule belongs in both.
 */
#include "platform/CpuTopology.h"

#include "proc/ProcText.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace corvint::CpuTopology {

QString brandString(const FsRoot &root)
{
    const auto text = root.readFile("/proc/cpuinfo");
    if (!text)
        return {};
    for (const auto line : ProcText::lines(*text)) {
        const std::size_t colon = line.find(':');
        // The key is padded before the colon, so it is trimmed before the comparison. Splitting at
        // the first colon keeps later colons in the value.
        if (colon == std::string_view::npos || ProcText::trim(line.substr(0, colon)) != "model name")
            continue;
        const auto value = ProcText::trim(line.substr(colon + 1));
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    }
    return {};
}

// Adds up the sizes of the comma-separated items: "0-11,16" gives 11 + 1 and then 0 + 1, 13 in
// all. One bad item makes the whole result 0, and a processor named twice counts twice.
std::int64_t countCpuList(std::string_view list)
{
    list = ProcText::trim(list);
    if (list.empty())
        return 0;
    std::int64_t count = 0;
    std::size_t start = 0;
    // The bound includes the end of the list, so a trailing comma produces one more, empty item
    // that is checked like the others.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const auto item = list.substr(start, end - start);
        const std::size_t dash = item.find('-');
        std::uint64_t span = 0; // processors in the item, less one
        if (dash == std::string_view::npos) {
            if (!ProcText::toU64(item))
                return 0;
        } else {
            const auto from = ProcText::toU64(item.substr(0, dash));
            const auto to = ProcText::toU64(item.substr(dash + 1));
            if (!from || !to || *to < *from)
                return 0;
            span = *to - *from;
        }
        // No processor list is this long; the count would overflow.
        if (span >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - count))
            return 0;
        count += static_cast<std::int64_t>(span) + 1;
        start = end + 1;
    }
    return count;
}

// Expands the ranges into numbers, where countCpuList only measures them. An empty list is valid
// and gives an empty vector, which callers can tell from the nullopt of a malformed one.
std::optional<std::vector<std::int64_t>> parseCpuList(std::string_view list)
{
    // Well above the largest machines, well below a list that would exhaust memory.
    constexpr std::uint64_t kMostProcessors = 1 << 16;
    list = ProcText::trim(list);
    std::vector<std::int64_t> cpus;
    if (list.empty())
        return cpus;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const auto item = list.substr(start, end - start);
        const std::size_t dash = item.find('-');
        const auto from = ProcText::toU64(item.substr(0, dash));
        const auto to = dash == std::string_view::npos ? from : ProcText::toU64(item.substr(dash + 1));
        // Checked before the loop below, so a huge range is refused without being expanded. The
        // highest number accepted is 65535.
        if (!from || !to || *to < *from || *to >= kMostProcessors)
            return std::nullopt;
        for (std::uint64_t cpu = *from; cpu <= *to; ++cpu)
            cpus.push_back(static_cast<std::int64_t>(cpu));
        // Repeated ranges can still pile up, so the size is checked after each item, with
        // duplicates counted.
        if (cpus.size() > kMostProcessors)
            return std::nullopt;
        start = end + 1;
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::vector<std::int64_t> efficientProcessors(const FsRoot &root)
{
    if (root.readFile("/sys/devices/cpu_core/cpus") || root.readFile("/sys/devices/cpu_atom/cpus")) {
        // One readable list is enough to settle the source: with only cpu_core, or with a
        // malformed cpu_atom list, the answer is empty and the capacities are not consulted.
        const auto atom = root.readFile("/sys/devices/cpu_atom/cpus");
        return atom ? parseCpuList(*atom).value_or(std::vector<std::int64_t>()) : std::vector<std::int64_t>();
    }
    std::vector<std::pair<std::int64_t, std::uint64_t>> capacities;
    for (const auto &name : root.listDir("/sys/devices/system/cpu")) {
        // The folder also holds names such as cpufreq; only "cpu" followed by a number is a
        // processor.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0)
            continue;
        const auto number = ProcText::toU64(std::string_view(name).substr(3));
        if (!number || *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            continue;
        if (const auto text = root.readFile("/sys/devices/system/cpu/" + name + "/cpu_capacity")) {
            if (const auto capacity = ProcText::toU64(*text))
                capacities.emplace_back(static_cast<std::int64_t>(*number), *capacity);
        }
    }
    std::uint64_t most = 0;
    for (const auto &[cpu, capacity] : capacities)
        most = std::max(most, capacity);
    std::vector<std::int64_t> efficient;
    for (const auto &[cpu, capacity] : capacities) {
        // With capacities 446, 871 and 1024, the processors at 446 and 871 both count as
        // efficient. Equal capacities leave the result empty.
        if (capacity < most)
            efficient.push_back(cpu);
    }
    // Folder order need not be numeric: cpu10 may be listed before cpu2.
    std::sort(efficient.begin(), efficient.end());
    return efficient;
}

Clusters clusters(const FsRoot &root)
{
    const auto core = root.readFile("/sys/devices/cpu_core/cpus");
    const auto atom = root.readFile("/sys/devices/cpu_atom/cpus");
    if (core || atom)
        return {core ? countCpuList(*core) : 0, atom ? countCpuList(*atom) : 0};

    std::vector<std::uint64_t> capacities;
    for (const auto &name : root.listDir("/sys/devices/system/cpu")) {
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 || !ProcText::toU64(std::string_view(name).substr(3)))
            continue;
        if (const auto text = root.readFile("/sys/devices/system/cpu/" + name + "/cpu_capacity")) {
            if (const auto capacity = ProcText::toU64(*text))
                capacities.push_back(*capacity);
        }
    }
    // minmax_element on an empty vector returns end iterators, which must not be dereferenced
    // below.
    if (capacities.empty())
        return {};
    const auto [low, high] = std::minmax_element(capacities.begin(), capacities.end());
    // Equal capacities everywhere is an ordinary processor, not a fast and an efficient cluster.
    if (*low == *high)
        return {};
    // Four processors at 1024 and four at 446 give {4, 4}; a middle capacity is counted with the
    // efficient ones.
    const auto fast = std::count(capacities.begin(), capacities.end(), *high);
    return {fast, static_cast<std::int64_t>(capacities.size()) - fast};
}

} // namespace corvint::CpuTopology
