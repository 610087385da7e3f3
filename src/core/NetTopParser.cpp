/*
 * Splits the text into lines and adds each readable line's two byte counts to the entry of its
 * pid. A line has to pass every check before the map is touched, so a damaged one leaves no entry
 * behind.
 */
#include "core/NetTopParser.h"

#include "core/NumberText.h"

#include <QStringTokenizer>
#include <limits>

namespace corvint::NetTopParser {

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    // Tests against the room left above b, since a + b itself could wrap; a sum that doesn't fit
    // stays at the maximum.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

} // namespace

NetCounters parse(QStringView text)
{
    NetCounters counters;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        // Only the first three comma-separated fields matter; the line's trailing comma leaves an empty fourth.
        const qsizetype c1 = line.indexOf(u',');
        if (c1 < 0)
            continue;
        const qsizetype c2 = line.indexOf(u',', c1 + 1);
        if (c2 < 0)
            continue;
        qsizetype c3 = line.indexOf(u',', c2 + 1);
        if (c3 < 0)
            c3 = line.size();

        const QStringView label = line.first(c1);
        // The name may contain dots itself, so the pid follows the last one: "my.app.42" gives 42.
        const qsizetype dot = label.lastIndexOf(u'.');
        if (dot < 0)
            continue;
        const auto pid = NumberText::toInt32(label.sliced(dot + 1));
        if (!pid)
            continue;
        const auto bytesIn = NumberText::toUInt64(line.sliced(c1 + 1, c2 - c1 - 1));
        const auto bytesOut = NumberText::toUInt64(line.sliced(c2 + 1, c3 - c2 - 1));
        if (!bytesIn || !bytesOut)
            continue;

        // A pid seen for the first time starts from zero counts.
        NetBytes &sum = counters[*pid];
        sum.bytesIn = saturatingAdd(sum.bytesIn, *bytesIn);
        sum.bytesOut = saturatingAdd(sum.bytesOut, *bytesOut);
    }
    return counters;
}

} // namespace corvint::NetTopParser
