#include "samplers/TopFormat.h"

#include <cstdio>

namespace corvint::tools {

TopSummary TopSummary::of(const std::vector<ProcCounters> &procs, const LoadAverage &load, std::time_t time)
{
    TopSummary s;
    s.processes = procs.size();
    for (const ProcCounters &c : procs) {
        if (c.state == 'R')
            ++s.running;
        s.threads += c.threads;
    }
    s.load = load;
    s.time = time;
    return s;
}

namespace TopFormat {

std::string size(std::uint64_t bytes)
{
    static constexpr char units[] = {'K', 'M', 'G', 'T'};
    char buf[32];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%lluB", static_cast<unsigned long long>(bytes));
        return buf;
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < sizeof units) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    std::snprintf(buf, sizeof buf, "%.*f%c", decimals, value, units[unit]);
    return buf;
}

void appendHeader(const TopSummary &summary, std::string &out)
{
    char line[160];
    std::snprintf(line, sizeof line, "Processes: %zu total, %zu running, %zu sleeping, %lld threads\n",
                  summary.processes, summary.running, summary.processes - summary.running,
                  static_cast<long long>(summary.threads));
    out += line;
    std::tm local{};
    if (localtime_r(&summary.time, &local) && std::strftime(line, sizeof line, "%Y/%m/%d %H:%M:%S\n", &local) > 0)
        out += line;
    std::snprintf(line, sizeof line, "Load Avg: %.2f, %.2f, %.2f\n\n", summary.load.one, summary.load.five,
                  summary.load.fifteen);
    out += line;
    out += columns;
    out += '\n';
}

void appendRow(const TopLine &row, std::string &out)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-6d %-5.1f %-6s %-5.1f %lld\n", row.pid, row.cpuPercent,
                  size(row.memory).c_str(), row.power, static_cast<long long>(row.threads));
    out += line;
}

std::string sample(const TopSummary &summary, const std::vector<TopLine> &rows, std::size_t maxRows)
{
    std::string out;
    out.reserve(256 + 48 * std::min(rows.size(), maxRows));
    appendHeader(summary, out);
    std::size_t written = 0;
    for (const TopLine &r : rows) {
        if (written++ == maxRows)
            break;
        appendRow(r, out);
    }
    return out;
}

} // namespace TopFormat

} // namespace corvint::tools
