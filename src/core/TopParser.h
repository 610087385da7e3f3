#pragma once

#include "core/TopRow.h"

#include <QStringView>
#include <cstdint>
#include <optional>

// Reads one process row of the top table (PID, %CPU, MEM, POWER, #TH) and its MEM sizes.
namespace corvint::TopParser {

// Nothing when the line is not a readable row; POWER and the thread count fall back to 0 instead.
std::optional<TopRow> parseRow(QStringView line);

// "12M", "1.5G+", "512K-", "4096": bytes, or nothing. Unit letters are upper case only.
std::optional<std::uint64_t> parseSize(QStringView field);

} // namespace corvint::TopParser
