/*
 * Reads numbers from UTF-16 text in three steps: copy it to a small ASCII buffer, check its form
 * by hand, then let from_chars convert it. The form check decides what counts as a number, while
 * from_chars decides whether it fits the type. A failure at any step gives nothing, never a
 * partial value or a clamped one.
 */
#include "core/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace corvint::NumberText {

namespace {

// Numbers worth reading are short; anything longer than this is not one of them.
constexpr std::size_t maxLength = 64;

// view() points into this object's own buffer, so the object must outlive the view.
struct Ascii {
    std::array<char, maxLength> buf{};
    std::size_t size = 0;
    std::string_view view() const { return {buf.data(), size}; }
};

std::optional<Ascii> ascii(QStringView text)
{
    // Refusing empty text here is what lets stripPlus() look at the first character unchecked.
    if (text.isEmpty() || static_cast<std::size_t>(text.size()) > maxLength)
        return std::nullopt;
    Ascii out;
    for (const QChar c : text) {
        // The narrowing to char below is exact only for ASCII; digits of other scripts are refused
        // too.
        if (c.unicode() >= 0x80)
            return std::nullopt;
        out.buf[out.size++] = static_cast<char>(c.unicode());
    }
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (const char c : s) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// from_chars takes a leading '-' but not '+'; a '+' may not be followed by another sign.
bool stripPlus(std::string_view &s)
{
    if (s.front() != '+')
        return true;
    s.remove_prefix(1);
    // A lone "+" passes with nothing left, and the callers' digit checks then refuse it.
    return s.empty() || (s.front() != '-' && s.front() != '+');
}

template <typename Int> std::optional<Int> toSigned(QStringView text)
{
    const auto a = ascii(text);
    if (!a)
        return std::nullopt;
    std::string_view s = a->view();
    if (!stripPlus(s))
        return std::nullopt;
    // The minus sign is skipped for the digit check only; from_chars still gets it, so the lowest
    // value of the type can be read.
    const std::string_view digits = s.empty() || s.front() != '-' ? s : s.substr(1);
    if (!allDigits(digits))
        return std::nullopt;
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits that don't fit end here: "2147483648" is refused as a 32-bit number.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> toInt32(QStringView text)
{
    return toSigned<std::int32_t>(text);
}

std::optional<std::int64_t> toInt64(QStringView text)
{
    return toSigned<std::int64_t>(text);
}

std::optional<std::uint64_t> toUInt64(QStringView text)
{
    const auto a = ascii(text);
    if (!a)
        return std::nullopt;
    std::string_view s = a->view();
    // A minus sign fails the digit check, so "-0" is refused as well.
    if (!stripPlus(s) || !allDigits(s))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::optional<double> toDouble(QStringView text)
{
    const auto a = ascii(text);
    if (!a)
        return std::nullopt;
    std::string_view s = a->view();
    if (!stripPlus(s))
        return std::nullopt;
    // Check the grammar first: from_chars would also take "inf", "nan" and, with other formats, hexadecimal.
    std::size_t i = s.empty() || s.front() != '-' ? 0 : 1;
    // Counts digits on both sides of the point together: "5." and ".5" pass, "." and "-" don't.
    std::size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // An exponent mark needs a digit after it, so "1e" and "1e+" are refused.
        if (i >= s.size() || !isDigit(s[i]))
            return std::nullopt;
        while (i < s.size() && isDigit(s[i]))
            ++i;
    }
    if (i != s.size())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // A well-formed number can still be out of range, such as "1e999".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace corvint::NumberText
