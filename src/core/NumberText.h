#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

// Strict readers of numbers in tool output: the whole text must be the number, in ASCII decimal, and in range.
// Unlike strtod or from_chars alone, they refuse "inf", "nan", hexadecimal forms and surrounding space.
namespace corvint::NumberText {

// An optional sign, then decimal digits.
std::optional<std::int32_t> toInt32(QStringView text);
std::optional<std::int64_t> toInt64(QStringView text);
// An optional '+', then decimal digits.
std::optional<std::uint64_t> toUInt64(QStringView text);
// An optional sign, digits with at most one decimal point (at least one digit), an optional exponent; finite.
std::optional<double> toDouble(QStringView text);

} // namespace corvint::NumberText
