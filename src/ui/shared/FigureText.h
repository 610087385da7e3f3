#pragma once

#include <QString>

#include <cstdint>

// Small text rules over Format's figures that the Performance page and the tray panel share.
namespace corvint::FigureText {

// Every ".00" taken out: "16.00 GB" reads "16 GB"; "15.50 GB" and "512.0 MB" stay as they are.
QString withoutZeroDecimals(const QString &text);

// The installed memory as the pages write it: Format::bytes without ".00".
QString memoryTotal(std::uint64_t total);

} // namespace corvint::FigureText
