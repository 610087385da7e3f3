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

std::optional<QString> exitText(QStringView field)
{
    if (field == u"-")
        return std::nullopt;
    return field.toString();
}

} // namespace

std::vector<Entry> parsePrintServices(QStringView text)
{
    std::vector<Entry> entries;
    QStringView block;
    {
        constexpr QStringView tabbed = u"\tservices = {";
        constexpr QStringView bare = u"services = {";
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
        if (*number >= 1)
            entry.pid = *number;
        entry.lastExit = exitText(fields[1]);
        QStringList labelParts;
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
        const qsizetype open = line.indexOf(u'"');
        if (open < 0)
            continue;
        const qsizetype close = line.indexOf(u'"', open + 1);
        if (close < 0)
            continue;
        const qsizetype arrow = line.indexOf(u"=>");
        if (arrow < 0)
            continue;
        const QStringView value = trimBlanks(line.sliced(arrow + 2));
        disabled.insert_or_assign(line.sliced(open + 1, close - open - 1).toString(),
                                  value == u"disabled" || value == u"true");
    }
    return disabled;
}

std::vector<Entry> parseList(QStringView text)
{
    std::vector<Entry> entries;
    bool header = true;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (header) {
            header = false;
            continue;
        }
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() < 3 || fields[2].isEmpty())
            continue;
        entries.push_back(Entry{fields[2].toString(), NumberText::toInt32(fields[0]), exitText(fields[1])});
    }
    return entries;
}

} // namespace corvint::LaunchctlParser
