#pragma once

#include "core/TopRow.h"

#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

// Reads one process row of the top table (PID, %CPU, MEM, POWER, #TH, or some of them as its header names them) and
// its MEM sizes.
namespace corvint::TopParser {

enum class Column { pid, cpu, mem, power, threads };
using Columns = std::vector<Column>;

// The columns a "PID" header line names: PID first, each known name at most once. Every column, in their usual order,
// for any other header.
Columns parseHeader(QStringView line);

// Nothing when the line is not a readable row; POWER and the thread count fall back to 0 instead. A column not in
// `columns` reads as 0.
std::optional<TopRow> parseRow(QStringView line);
std::optional<TopRow> parseRow(QStringView line, const Columns &columns);

// "12M", "1.5G+", "512K-", "4096": bytes, or nothing. Unit letters are upper case only.
std::optional<std::uint64_t> parseSize(QStringView field);

} // namespace corvint::TopParser
