#include "core/TopParser.h"

#include "core/NumberText.h"

#include <QChar>
#include <QString>
#include <array>
#include <utility>

namespace corvint::TopParser {

namespace {

constexpr int fieldCount = 5;

// The code point at i and the number of UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

bool isNumberChar(char32_t c)
{
    return QChar::isNumber(c);
}

// The first five fields of a line split at spaces only; runs of spaces make no empty fields.
int splitFields(QStringView line, std::array<QStringView, fieldCount> &fields)
{
    int found = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (found < fieldCount && i < n) {
        while (i < n && line[i] == u' ')
            ++i;
        if (i == n)
            break;
        const qsizetype start = i;
        while (i < n && line[i] != u' ')
            ++i;
        fields[static_cast<std::size_t>(found++)] = line.sliced(start, i - start);
    }
    return found;
}

std::optional<std::int32_t> readPid(QStringView field)
{
    QString digits;
    for (qsizetype i = 0; i < field.size();) {
        const auto [c, width] = codePointAt(field, i);
        if (isNumberChar(c))
            digits += field.sliced(i, width);
        i += width;
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Only the digits count, so no sign can get through.
    return NumberText::toInt32(digits);
}

std::optional<double> readCpu(QStringView field)
{
    if (field.isEmpty() || !isNumberChar(codePointAt(field, 0).first))
        return std::nullopt;
    return NumberText::toDouble(field);
}

std::int64_t readThreads(QStringView field)
{
    qsizetype leading = 0;
    while (leading < field.size()) {
        const auto [c, width] = codePointAt(field, leading);
        if (!isNumberChar(c))
            break;
        leading += width;
    }
    if (leading == 0)
        return 0;
    return NumberText::toInt64(field.first(leading)).value_or(0);
}

} // namespace

std::optional<TopRow> parseRow(QStringView line)
{
    std::array<QStringView, fieldCount> f;
    if (splitFields(line, f) < fieldCount)
        return std::nullopt;
    const auto pid = readPid(f[0]);
    if (!pid)
        return std::nullopt;
    const auto cpu = readCpu(f[1]);
    if (!cpu)
        return std::nullopt;
    const auto memory = parseSize(f[2]);
    if (!memory)
        return std::nullopt;
    return TopRow{*pid, *cpu, *memory, NumberText::toDouble(f[3]).value_or(0.0), readThreads(f[4])};
}

std::optional<std::uint64_t> parseSize(QStringView field)
{
    while (!field.isEmpty() && (field.back() == u'+' || field.back() == u'-'))
        field.chop(1);
    if (field.isEmpty())
        return std::nullopt;

    double unit = 0;
    switch (field.back().unicode()) {
    case u'B':
        unit = 1;
        break;
    case u'K':
        unit = 1024.0;
        break;
    case u'M':
        unit = 1048576.0;
        break;
    case u'G':
        unit = 1073741824.0;
        break;
    case u'T':
        unit = 1099511627776.0;
        break;
    default:
        return NumberText::toUInt64(field);
    }
    const auto value = NumberText::toDouble(field.first(field.size() - 1));
    if (!value)
        return std::nullopt;
    const double bytes = *value * unit;
    // 2^64 and above, or a negative size, has no unsigned form; such a field is not a size.
    if (!(bytes >= 0.0) || bytes >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

} // namespace corvint::TopParser
