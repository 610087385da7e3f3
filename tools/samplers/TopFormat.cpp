/*
 * Builds the text of a sample: totals taken from the process counters, then the summary lines, the
 * column header and the rows. The caller's column list picks and orders both header and cells, and
 * both take their widths from columnOf, which is what keeps them aligned. The parts append to a
 * string the caller owns, so TopText can format single rows with appendRow and copy the others
 * from its last text.
 */
#include "samplers/TopFormat.h"

#include <cstdio>

namespace corvint::tools {

// A single process in state '?' leaves `running` unset, and appendHeader then prints the process
// total alone. An empty list counts as known, with 0 running.
TopSummary TopSummary::of(const std::vector<ProcCounters> &procs, const LoadAverage &load, std::time_t time)
{
    TopSummary s;
    s.processes = procs.size();
    std::size_t running = 0;
    bool statesKnown = true;
    for (const ProcCounters &c : procs) {
        statesKnown = statesKnown && c.state != '?';
        if (c.state == 'R')
            ++running;
        s.threads += c.threads;
    }
    if (statesKnown)
        s.running = running;
    s.load = load;
    s.time = time;
    return s;
}

namespace TopFormat {

namespace {

struct Column {
    const char *header;
    // Of every column but the last, which is not padded.
    int width;
};

Column columnOf(TopColumn column)
{
    switch (column) {
    case TopColumn::pid:
        return {"PID", 6};
    case TopColumn::cpu:
        return {"%CPU", 5};
    case TopColumn::mem:
        return {"MEM", 6};
    case TopColumn::power:
        return {"POWER", 5};
    case TopColumn::threads:
        break;
    }
    return {"#TH", 3};
}

} // namespace

// Scales by 1024 and drops decimals as the number grows: 1536 bytes is 1.5 and prints as "1.50K",
// 12 MiB as "12.0M", 512 KiB as "512K".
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
    // Stops at the last unit, so 2048 TiB prints as "2048T" and the index stays inside `units`.
    while (value >= 1024.0 && unit + 1 < sizeof units) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    std::snprintf(buf, sizeof buf, "%.*f%c", decimals, value, units[unit]);
    return buf;
}

void appendHeader(const TopSummary &summary, const std::vector<TopColumn> &columns, std::string &out)
{
    char line[160];
    // The subtraction can't wrap for a summary made by TopSummary::of, which counts the running
    // ones among the same processes.
    if (summary.running)
        std::snprintf(line, sizeof line, "Processes: %zu total, %zu running, %zu sleeping, %lld threads\n",
                      summary.processes, *summary.running, summary.processes - *summary.running,
                      static_cast<long long>(summary.threads));
    else
        std::snprintf(line, sizeof line, "Processes: %zu total\n", summary.processes);
    out += line;
    std::tm local{};
    // The date line is left out when the time can't be converted.
    if (localtime_r(&summary.time, &local) && std::strftime(line, sizeof line, "%Y/%m/%d %H:%M:%S\n", &local) > 0)
        out += line;
    std::snprintf(line, sizeof line, "Load Avg: %.2f, %.2f, %.2f\n\n", summary.load.one, summary.load.five,
                  summary.load.fifteen);
    out += line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column column = columnOf(columns[i]);
        const bool last = i + 1 == columns.size();
        if (last)
            std::snprintf(line, sizeof line, "%s\n", column.header);
        else
            std::snprintf(line, sizeof line, "%-*s ", column.width, column.header);
        out += line;
    }
}

void appendRow(const TopLine &row, const std::vector<TopColumn> &columns, std::string &out)
{
    char line[160];
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Width 0 pads nothing, so a row ends without trailing blanks. The widths are minimums: a
        // 7-digit pid is printed whole and pushes the rest of its row to the right.
        const int width = i + 1 == columns.size() ? 0 : columnOf(columns[i]).width;
        switch (columns[i]) {
        case TopColumn::pid:
            std::snprintf(line, sizeof line, "%-*d", width, row.pid);
            break;
        case TopColumn::cpu:
            std::snprintf(line, sizeof line, "%-*.1f", width, row.cpuPercent);
            break;
        case TopColumn::mem:
            std::snprintf(line, sizeof line, "%-*s", width, size(row.memory).c_str());
            break;
        case TopColumn::power:
            std::snprintf(line, sizeof line, "%-*.1f", width, row.power);
            break;
        case TopColumn::threads:
            std::snprintf(line, sizeof line, "%-*lld", width, static_cast<long long>(row.threads));
            break;
        }
        out += line;
        out += i + 1 == columns.size() ? '\n' : ' ';
    }
}

std::string sample(const TopSummary &summary, const std::vector<TopLine> &rows, std::size_t maxRows,
                   const std::vector<TopColumn> &columns)
{
    std::string out;
    // Only an estimate to save regrowth; the smaller count matters because maxRows may be far
    // above the rows there are.
    out.reserve(256 + 48 * std::min(rows.size(), maxRows));
    appendHeader(summary, columns, out);
    std::size_t written = 0;
    for (const TopLine &r : rows) {
        // Compared before it is raised: with maxRows 2 the third row ends the loop, and with 0
        // only the header is written.
        if (written++ == maxRows)
            break;
        appendRow(r, columns, out);
    }
    return out;
}

} // namespace TopFormat

} // namespace corvint::tools
