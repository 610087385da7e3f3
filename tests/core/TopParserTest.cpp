/*
 * Runs TopParser over literal lines of text and compares what it returns with expected sizes, rows
 * and column lists. Text that can't be read is expected as an empty optional, which is not the
 * same as a zero. Sizes come first because the MEM field of a row follows the same rules, then
 * rows of the usual five columns, then headers that name other columns and rows read by them. The
 * text of a failing case is added to its message, since the loops share one assertion.
 */
#include "core/TopParser.h"

#include <gtest/gtest.h>

#include <QString>

using namespace corvint;

TEST(TopParser, parseSizeScalesByPowersOf1024)
{
    struct Case {
        // UTF-16 literals let the tables hold characters outside ASCII, such as the Arabic digits
        // among the rows.
        const char16_t *text;
        std::optional<std::uint64_t> bytes;
    };
    // A suffix multiplies by a power of 1024, so "1.5G" is 1.5 * 1073741824 = 1610612736. A
    // fraction needs a suffix: "1.5K" is read and "1.5" is not. Trailing plus and minus signs are
    // dropped, but there must be a number before them. 99999999T is about 1.1e20 bytes, more than
    // the 1.8e19 that 64 bits hold, so it is refused rather than wrapped.
    for (const Case &c : {
             Case{u"4096", 4096u},
             Case{u"0", 0u},
             Case{u"12B", 12u},
             Case{u"512K", 512u * 1024},
             Case{u"12M", 12u * 1048576},
             Case{u"1.5G", 1610612736u},
             Case{u"2T", 2199023255552u},
             Case{u"1.5K", 1536u},
             // Truncated after scaling, not before: 1.7 * 1024 = 1740.8.
             Case{u"1.7K", 1740u},
             Case{u"0.001K", 1u},
             Case{u"12M+", 12u * 1048576},
             Case{u"12M-", 12u * 1048576},
             Case{u"12M+-++", 12u * 1048576},
             Case{u"4096+", 4096u},
             Case{u"+-", std::nullopt},
             Case{u"", std::nullopt},
             Case{u"12k", std::nullopt},
             Case{u"12m", std::nullopt},
             Case{u"M", std::nullopt},
             Case{u"1.5", std::nullopt},
             Case{u"12X", std::nullopt},
             Case{u"-3K", std::nullopt},
             Case{u"infK", std::nullopt},
             Case{u"0x10K", std::nullopt},
             Case{u"99999999T", std::nullopt},
         }) {
        // An empty optional equals only another empty one, so a parser that returned 0 for "M"
        // would fail here.
        EXPECT_EQ(TopParser::parseSize(QString::fromUtf16(c.text)), c.bytes)
            << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(TopParser, parseRowReadsTheFiveColumns)
{
    struct Case {
        const char16_t *line;
        // The values are PID, CPU, memory in bytes, power and threads, in that order.
        std::optional<TopRow> row;
    };
    // Runs of spaces count as one separator, and fields after the fifth are ignored. In the first
    // case "640M+" becomes 640 * 1048576 = 671088640 bytes, and "24/2" gives 24 threads because
    // reading stops at the slash.
    for (const Case &c : {
             Case{u"412    105.2 640M+ 57.9  24/2", TopRow{412, 105.2, 640u * 1048576, 57.9, 24}},
             Case{u"  1 0.0 21M 0.1 4  ", TopRow{1, 0.0, 21u * 1048576, 0.1, 4}},
             Case{u"7 1 1K 1 1 and more fields", TopRow{7, 1, 1024, 1, 1}},
             // Only the number characters of the PID count.
             Case{u"88* 1.0 1K 0 1", TopRow{88, 1.0, 1024, 0, 1}},
             Case{u"(88) 1.0 1K 0 1", TopRow{88, 1.0, 1024, 0, 1}},
             Case{u"*** 1.0 1K 0 1", std::nullopt},
             // A non-ASCII number character is kept but can't be read.
             Case{u"8\u0668 1.0 1K 0 1", std::nullopt},
             Case{u"99999999999 1.0 1K 0 1", std::nullopt},
             // %CPU must begin with a number character.
             Case{u"5 -1.0 1K 0 1", std::nullopt},
             Case{u"5 x1.0 1K 0 1", std::nullopt},
             Case{u"5 .5 1K 0 1", std::nullopt},
             Case{u"5 1.0x 1K 0 1", std::nullopt},
             Case{u"5 0x10 1K 0 1", std::nullopt},
             Case{u"5 1e2 1K 0 1", TopRow{5, 100, 1024, 0, 1}},
             // MEM must be a size.
             Case{u"5 1.0 1k 0 1", std::nullopt},
             Case{u"5 1.0 ++ 0 1", std::nullopt},
             // POWER and the thread count fall back to 0.
             Case{u"5 1.0 1K n/a 1", TopRow{5, 1.0, 1024, 0, 1}},
             Case{u"5 1.0 1K nan 1", TopRow{5, 1.0, 1024, 0, 1}},
             Case{u"5 1.0 1K inf 1", TopRow{5, 1.0, 1024, 0, 1}},
             Case{u"5 1.0 1K -2.5 1", TopRow{5, 1.0, 1024, -2.5, 1}},
             Case{u"5 1.0 1K 0 12/3", TopRow{5, 1.0, 1024, 0, 12}},
             Case{u"5 1.0 1K 0 -", TopRow{5, 1.0, 1024, 0, 0}},
             Case{u"5 1.0 1K 0 x12", TopRow{5, 1.0, 1024, 0, 0}},
             Case{u"5 1.0 1K 0 \u0663", TopRow{5, 1.0, 1024, 0, 0}},
             // Fields split at spaces only: a tab stays inside its field.
             Case{u"5\t1.0 1K 0 1 2", std::nullopt},
             Case{u"5 1.0 1K 0\t1", std::nullopt},
             Case{u"5 1.0 1K 0", std::nullopt},
             Case{u"", std::nullopt},
         }) {
        const QString line = QString::fromUtf16(c.line);
        const auto row = TopParser::parseRow(line);
        // Whether there is a row at all is compared first, so a row that was wrongly accepted or
        // refused is reported even though the values can't be compared.
        EXPECT_EQ(row.has_value(), c.row.has_value()) << line.toStdString();
        // A failed EXPECT_EQ doesn't end the test, so both optionals must be checked before they
        // are dereferenced.
        if (row && c.row) {
            EXPECT_EQ(*row, *c.row) << line.toStdString();
        }
    }
}

// A header names the columns its rows have; one that names anything else, or PID not first, or a column twice, reads
// as the usual five.
TEST(TopParser, theHeaderNamesTheColumnsOfItsRows)
{
    using enum TopParser::Column;
    // Also the expected answer for each header that is refused. The order matters: a column's
    // place in the list is the place of its field in the row.
    const TopParser::Columns every{pid, cpu, mem, power, threads};
    struct Case {
        const char16_t *header;
        TopParser::Columns columns;
    };
    // In "PID\tPOWER" the tab is no separator, so the header holds one unknown name and falls back
    // to the five.
    for (const Case &c : {
             Case{u"PID    %CPU  MEM    POWER #TH", every},
             Case{u"PID    POWER", {pid, power}},
             Case{u"PID #TH MEM", {pid, threads, mem}},
             Case{u"PID", {pid}},
             Case{u"PID    COMMAND", every},
             Case{u"POWER PID", every},
             Case{u"PID POWER POWER", every},
             Case{u"PID\tPOWER", every},
         }) {
        EXPECT_EQ(TopParser::parseHeader(QString::fromUtf16(c.header)), c.columns)
            << QString::fromUtf16(c.header).toStdString();
    }

    // A column missing from the list leaves its value in the row at 0, which a reader of the row
    // can't tell from a measured 0.
    struct Row {
        TopParser::Columns columns;
        const char16_t *line;
        std::optional<TopRow> row;
    };
    // The fields follow the list, not the usual order: "9 3 2.5" under PID, threads, CPU gives 3
    // threads and 2.5 CPU. Unreadable power still becomes 0, while unreadable CPU or memory, or a
    // missing field, costs the whole row.
    for (const Row &r : {
             Row{{pid, power}, u"412    57.9", TopRow{412, 0, 0, 57.9, 0}},
             Row{{pid, power}, u"412    n/a", TopRow{412, 0, 0, 0, 0}},
             Row{{pid, power}, u"412", std::nullopt},
             Row{{pid, power}, u"*** 1.0", std::nullopt},
             Row{{pid, threads, cpu}, u"9 3 2.5", TopRow{9, 2.5, 0, 0, 3}},
             Row{{pid, threads, cpu}, u"9 3 x", std::nullopt},
             Row{{pid, mem}, u"9 1k", std::nullopt},
         }) {
        const QString line = QString::fromUtf16(r.line);
        EXPECT_EQ(TopParser::parseRow(line, r.columns), r.row) << line.toStdString();
    }
}
