/*
 * Turns the header and the rows of top's table into columns and TopRow values. parseHeader()
 * settles which column stands where, and parseRow() splits a line at spaces and reads the i-th
 * field as the i-th column. A pid, CPU or memory field that can't be read rejects the whole row,
 * while power and threads fall back to 0.
 */
#include "core/TopParser.h"

#include "core/NumberText.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace corvint::TopParser {

namespace {

// One for each Column value. It sizes the field array, so a new column needs it raised too.
constexpr int fieldCount = 5;

const Columns &everyColumn()
{
    static const Columns columns{Column::pid, Column::cpu, Column::mem, Column::power, Column::threads};
    return columns;
}

// The code point at i and the number of UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    // The bounds check comes first, so a high surrogate at the very end of the text doesn't read
    // past it.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

// Accepts more than 0 to 9, since QChar::isNumber() takes other Unicode numbers too; the
// NumberText conversion still decides whether the text has a value.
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
        // Only spaces were left, so stop before an empty field is counted.
        if (i == n)
            break;
        const qsizetype start = i;
        while (i < n && line[i] != u' ')
            ++i;
        // The fields are views into the line and must not outlive its text.
        fields[static_cast<std::size_t>(found++)] = line.sliced(start, i - start);
    }
    return found;
}

// Collects the number characters from anywhere in the field and drops the rest, so "123*" gives
// 123.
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

// The first character must be a number, so "-1.5", ".5" and an empty field are turned away before
// the conversion.
std::optional<double> readCpu(QStringView field)
{
    if (field.isEmpty() || !isNumberChar(codePointAt(field, 0).first))
        return std::nullopt;
    return NumberText::toDouble(field);
}

// Reads the leading run of number characters only, so "12/3" gives 12. A field that starts with
// anything else gives 0.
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

Columns parseHeader(QStringView line)
{
    static constexpr std::pair<QStringView, Column> names[] = {{u"PID", Column::pid},
                                                               {u"%CPU", Column::cpu},
                                                               {u"MEM", Column::mem},
                                                               {u"POWER", Column::power},
                                                               {u"#TH", Column::threads}};
    Columns columns;
    for (const QStringView name : line.split(u' ', Qt::SkipEmptyParts)) {
        const auto known =
            std::find_if(std::begin(names), std::end(names), [name](const auto &entry) { return entry.first == name; });
        // One unknown or repeated name discards the columns gathered so far: "PID FOO" is taken as
        // the full five.
        if (known == std::end(names) || std::find(columns.begin(), columns.end(), known->second) != columns.end())
            return everyColumn();
        columns.push_back(known->second);
    }
    // A blank line ends up here as well, since the loop finds no names in it.
    if (columns.empty() || columns.front() != Column::pid)
        return everyColumn();
    return columns;
}

std::optional<TopRow> parseRow(QStringView line)
{
    return parseRow(line, everyColumn());
}

std::optional<TopRow> parseRow(QStringView line, const Columns &columns)
{
    std::array<QStringView, fieldCount> f;
    const auto count = static_cast<std::size_t>(splitFields(line, f));
    // Extra fields are ignored but missing ones are not: for the columns pid and power, "42 1.5 x"
    // has enough fields and "42" has not. The size limit keeps f[i] inside the array below.
    if (columns.empty() || columns.size() > fieldCount || count < columns.size())
        return std::nullopt;
    TopRow row{0, 0.0, 0, 0.0, 0};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        switch (columns[i]) {
        case Column::pid:
            if (const auto pid = readPid(f[i]))
                row.pid = *pid;
            else
                return std::nullopt;
            break;
        case Column::cpu:
            if (const auto cpu = readCpu(f[i]))
                row.cpuPercent = *cpu;
            else
                return std::nullopt;
            break;
        case Column::mem:
            if (const auto memory = parseSize(f[i]))
                row.memory = *memory;
            else
                return std::nullopt;
            break;
        case Column::power:
            row.power = NumberText::toDouble(f[i]).value_or(0.0);
            break;
        case Column::threads:
            row.threads = readThreads(f[i]);
            break;
        }
    }
    return row;
}

std::optional<std::uint64_t> parseSize(QStringView field)
{
    // The marks go first, so that the unit letter is the last character for the switch below.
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
        // Without a unit letter the field is a whole byte count, read as an integer because a
        // double would round large counts above 2^53.
        return NumberText::toUInt64(field);
    }
    const auto value = NumberText::toDouble(field.first(field.size() - 1));
    if (!value)
        return std::nullopt;
    // "1.5G" gives 1.5 * 1073741824 = 1610612736. The negated comparison below also turns away
    // NaN, which fails every ordered comparison.
    const double bytes = *value * unit;
    // 2^64 and above, or a negative size, has no unsigned form; such a field is not a size.
    if (!(bytes >= 0.0) || bytes >= 18446744073709551616.0)
        return std::nullopt;
    // The cast drops the fraction: "0.3K" is 307.2 and becomes 307. It is defined only because the
    // range was checked first.
    return static_cast<std::uint64_t>(bytes);
}

} // namespace corvint::TopParser
