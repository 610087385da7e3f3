/*
 * Cuts service-manager text into string views and copies only the parts that end up in a result.
 * parsePrintServices and parseDescriptions first isolate a block between its header and closing
 * brace, while parseDisabled and parseList go through the whole text. Lines with a quoted label
 * share quotedPair. No state is kept between calls.
 */
#include "core/LaunchctlParser.h"

#include "core/NumberText.h"

#include <QStringList>
#include <QStringTokenizer>

namespace corvint::LaunchctlParser {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Fields separated by runs of spaces and tabs, without empty ones.
std::vector<QStringView> blankFields(QStringView line)
{
    std::vector<QStringView> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Blanks at the end of the line leave an empty stretch here, which must not become a
        // field.
        if (i > start)
            fields.push_back(line.sliced(start, i - start));
    }
    return fields;
}

QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

// A dash stands for no exit status; other text is kept as it is, not read as a number.
std::optional<QString> exitText(QStringView field)
{
    if (field == u"-")
        return std::nullopt;
    return field.toString();
}

// A "\"<label>\" => <value>" line: the quoted label, and what follows the line's first "=>" with blanks trimmed.
std::optional<std::pair<QStringView, QStringView>> quotedPair(QStringView line)
{
    const qsizetype open = line.indexOf(u'"');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(u'"', open + 1);
    if (close < 0)
        return std::nullopt;
    // Both views point into the line, so callers copy them before the text goes away. `"a.service"
    // => disabled` gives a.service and disabled.
    const qsizetype arrow = line.indexOf(u"=>");
    if (arrow < 0)
        return std::nullopt;
    return std::pair(line.sliced(open + 1, close - open - 1), trimBlanks(line.sliced(arrow + 2)));
}

} // namespace

std::vector<Entry> parsePrintServices(QStringView text)
{
    std::vector<Entry> entries;
    QStringView block;
    {
        constexpr QStringView tabbed = u"\tservices = {";
        constexpr QStringView bare = u"services = {";
        // The form with a tab is tried first, since the bare words could also match the tail of a
        // longer key earlier in the text.
        qsizetype begin = text.indexOf(tabbed);
        if (begin >= 0) {
            begin += tabbed.size();
        } else {
            begin = text.indexOf(bare);
            if (begin < 0)
                return entries;
            begin += bare.size();
        }
        const QStringView rest = text.sliced(begin);
        // A brace after exactly one tab closes the block, so deeper nested ones don't end it.
        // Without such a line the first brace of any kind does.
        qsizetype end = rest.indexOf(u"\n\t}");
        if (end < 0)
            end = rest.indexOf(u'}');
        if (end < 0)
            return entries;
        block = rest.first(end);
    }

    for (const QStringView line : block.tokenize(u'\n', Qt::SkipEmptyParts)) {
        const std::vector<QStringView> fields = blankFields(line);
        if (fields.size() < 3)
            continue;
        const auto number = NumberText::toInt32(fields[0]);
        if (!number)
            continue;
        Entry entry;
        // A pid of 0 or less means not running; the entry stays, without a pid.
        if (*number >= 1)
            entry.pid = *number;
        entry.lastExit = exitText(fields[1]);
        QStringList labelParts;
        // A label may hold blanks, so the fields from the third on are joined again: "0 - My Job"
        // gives the label "My Job".
        for (std::size_t i = 2; i < fields.size(); ++i)
            labelParts.append(fields[i].toString());
        entry.label = labelParts.join(u' ');
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::map<QString, bool> parseDisabled(QStringView text)
{
    std::map<QString, bool> disabled;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        // Two wordings mean switched off. Other values are stored as false, so the label is still
        // in the map.
        if (const auto pair = quotedPair(line))
            disabled.insert_or_assign(pair->first.toString(), pair->second == u"disabled" || pair->second == u"true");
    }
    return disabled;
}

std::map<QString, QString> parseDescriptions(QStringView text)
{
    std::map<QString, QString> descriptions;
    // The newline and tab in front tie the header to the start of a line one level deep, so the
    // same words further inside a line don't match.
    constexpr QStringView header = u"\n\tdescriptions = {";
    const qsizetype begin = text.indexOf(header);
    if (begin < 0)
        return descriptions;
    QStringView block = text.sliced(begin + header.size());
    const qsizetype end = block.indexOf(u"\n\t}");
    if (end < 0)
        return descriptions;
    for (const QStringView line : block.first(end).tokenize(u'\n', Qt::SkipEmptyParts)) {
        // An empty text is skipped and so doesn't replace an earlier one of the same label.
        if (const auto pair = quotedPair(line); pair && !pair->second.isEmpty())
            descriptions.insert_or_assign(pair->first.toString(), pair->second.toString());
    }
    return descriptions;
}

std::vector<Entry> parseList(QStringView text)
{
    std::vector<Entry> entries;
    bool header = true;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        // Empty lines are dropped by the tokenizer, so the header is the first line with content.
        if (header) {
            header = false;
            continue;
        }
        // Unlike blankFields, this split keeps empty fields, so the label stays third even when a
        // column before it is empty.
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() < 3 || fields[2].isEmpty())
            continue;
        entries.push_back(Entry{fields[2].toString(), NumberText::toInt32(fields[0]), exitText(fields[1])});
    }
    return entries;
}

} // namespace corvint::LaunchctlParser
