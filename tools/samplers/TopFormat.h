#pragma once

#include "samplers/ProcReader.h"
#include "samplers/ToolArgs.h"
#include "samplers/TopSampler.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace corvint::tools {

// The figures of a sample's summary header.
struct TopSummary {
    std::size_t processes = 0;
    // Unknown where the processes' states were not read; so is the thread count then.
    std::optional<std::size_t> running;
    std::int64_t threads = 0;
    LoadAverage load;
    std::time_t time = 0;

    static TopSummary of(const std::vector<ProcCounters> &procs, const LoadAverage &load, std::time_t time);
};

// The text of the top stand-in: per sample, a "Processes:" summary, a few informative lines, the column header and
// one row per process.
namespace TopFormat {

// The header of every column.
inline constexpr const char *columns = "PID    %CPU  MEM    POWER #TH";

// "512K", "12M", "1.5G", "900B": at least three significant digits, units of 1024.
std::string size(std::uint64_t bytes);
std::string sample(const TopSummary &summary, const std::vector<TopLine> &rows, std::size_t maxRows,
                   const std::vector<TopColumn> &columns);

// The parts of a sample, each appended to `out`: the summary lines and the column header, and one row.
void appendHeader(const TopSummary &summary, const std::vector<TopColumn> &columns, std::string &out);
void appendRow(const TopLine &row, const std::vector<TopColumn> &columns, std::string &out);

} // namespace TopFormat

} // namespace corvint::tools
