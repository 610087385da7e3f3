/*
 * Feeds TopStreamAccumulator the text of successive samples and checks which tables come out, and
 * when. A table ends at the next "Processes:" line, and feed returns the tables ended that way;
 * flush hands out the one still open. The first table with a valid row is held back. The count of
 * samples, the open table and an unfinished line carry over from one call to the next, so the
 * order of the calls matters and each test makes its own accumulators.
 */
#include "core/TopStreamAccumulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

using namespace corvint;

namespace {

// A fixture that can't be opened gives an empty string, so the tests that use it assert that there
// was something to read.
QString transcript()
{
    QFile file(CORVINT_FIXTURES "/top/three-samples.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The summary above a table. Its "Processes:" line also ends the table before it; the line naming
// the columns is left to the caller.
QString header(int processes)
{
    return QStringLiteral("Processes: %1 total, 1 running\nLoad Avg: 1.0, 1.0, 1.0\n\n").arg(processes);
}

} // namespace

TEST(TopStreamAccumulator, publishesEveryTableButTheFirst)
{
    const QString text = transcript();
    ASSERT_FALSE(text.isEmpty());

    TopStreamAccumulator acc;
    const auto tables = acc.feed(text);
    // The first table is held back; the second ends at the third "Processes:" line.
    ASSERT_EQ(tables.size(), 1u);
    const TopTable &second = tables[0];
    EXPECT_EQ(second.size(), 4u);
    EXPECT_EQ(second.at(412), (TopRow{412, 105.2, 640u * 1048576, 57.9, 24}));
    EXPECT_EQ(second.at(88).memory, 1610612736u);
    // The table held back is counted too, so one published table means two samples.
    EXPECT_EQ(acc.samplesSeen, 2);
    EXPECT_TRUE(acc.inTable) << "the third table is still open";

    // The third table has no "Processes:" line after it; only a flush ends it.
    const auto third = acc.flush();
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->size(), 4u);
    EXPECT_EQ(third->at(501).memory, 3072u);
    // Rows don't carry over: a PID missing from the newest sample is gone from its table.
    EXPECT_FALSE(third->contains(88));
    EXPECT_EQ(acc.samplesSeen, 3);
    EXPECT_FALSE(acc.flush().has_value()) << "a flushed table is not published twice";
}

TEST(TopStreamAccumulator, chunkBoundariesDoNotMatter)
{
    const QString text = transcript();
    TopStreamAccumulator whole;
    const auto expected = whole.feed(text);
    const auto expectedLast = whole.flush();
    ASSERT_TRUE(expectedLast.has_value());

    // With chunks of 1, each line and number is cut at every place it can be.
    for (const qsizetype chunk : {1, 2, 3, 7, 64, 4096}) {
        TopStreamAccumulator acc;
        std::vector<TopTable> tables;
        for (qsizetype at = 0; at < text.size(); at += chunk) {
            // The last piece may be shorter, and sliced must not reach past the end: 10 characters
            // in chunks of 7 are fed as 7 and 3.
            for (auto &t : acc.feed(QStringView(text).sliced(at, std::min(chunk, text.size() - at))))
                tables.push_back(std::move(t));
        }
        EXPECT_EQ(tables, expected) << "chunk " << chunk;
        EXPECT_EQ(acc.flush(), expectedLast) << "chunk " << chunk;
    }
}

TEST(TopStreamAccumulator, partialLineWaitsForItsEnd)
{
    TopStreamAccumulator acc;
    // The second header ends the first table, which is held back. The text then stops inside the
    // first row of the second table.
    acc.feed(header(1) + "PID %CPU MEM POWER #TH\n1 1.0 1K 0 1\n" + header(1) + "PID %CPU MEM POWER #TH\n12");
    EXPECT_EQ(acc.partial, u"12");
    EXPECT_FALSE(acc.flush().has_value()) << "no complete row yet in the second table";
    // Joined with the waiting "12" this makes PID 1234. Read apart, the pieces would look like
    // PIDs 12 and 34.
    acc.feed(u"34 2.0 2K 0 1");
    // A flush neither reads the unfinished line nor throws it away, or the row below could not be
    // completed.
    EXPECT_FALSE(acc.flush().has_value()) << "the row has no line feed yet";
    acc.feed(u"\n");
    const auto table = acc.flush();
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(*table, (TopTable{{1234, TopRow{1234, 2.0, 2048, 0, 1}}}));
}

TEST(TopStreamAccumulator, tableWithoutValidRowsIsNotCounted)
{
    const QString columns = QStringLiteral("PID %CPU MEM POWER #TH\n");
    TopStreamAccumulator acc;
    // First real table: discarded. Then a table of only bad rows: neither counted nor published, so the next good
    // table counts in its place.
    auto tables = acc.feed(header(1) + columns + "1 1.0 1K 0 1\n" + header(1) + columns + "x y z\n- 1 1K 0 1\n" +
                           "too few\n" + header(1) + columns + "3 3.0 3K 0 3\n" + header(1));
    // The tables of PIDs 1 and 3 are counted. The last header has no table of its own; it is there
    // to end the table of PID 3.
    EXPECT_EQ(acc.samplesSeen, 2);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], (TopTable{{3, TopRow{3, 3.0, 3072, 0, 3}}}));
}

TEST(TopStreamAccumulator, badRowsAreSkippedAndDuplicatePidsReplaced)
{
    TopStreamAccumulator acc;
    // Makes the accumulator take the first table as already seen, so the only table here is
    // published instead of held back.
    acc.samplesSeen = 1;
    // PID 9 comes before the column names, so it is no row. Of the three lines for PID 2 the first
    // has a negative CPU and is skipped, and the last valid one wins. PID 3 is lost to the
    // lower-case "3k".
    acc.feed(u"summary lines before a table are ignored\n"
             u"9 9.0 9K 0 9\n"
             u"PID    %CPU MEM    POWER #TH\n"
             u"1 1.0 1K 0 1\n"
             u"\n"
             u"2 -1 1K 0 1\n"
             u"2 2.0 2K 0 2\n"
             u"2 2.5 2K 0 2\n"
             u"3 3.0 3k 0 3\n");
    const auto table = acc.flush();
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(*table, (TopTable{{1, TopRow{1, 1.0, 1024, 0, 1}}, {2, TopRow{2, 2.5, 2048, 0, 2}}}));
}

// The tables of the columns the app asks for, and a full table after them: each read by its own header.
TEST(TopStreamAccumulator, eachTableIsReadByItsHeader)
{
    TopStreamAccumulator acc;
    const QString power = QStringLiteral("PID    POWER\n1      0.5\n412    57.9\n");
    const QString full = QStringLiteral("PID    %CPU  MEM    POWER #TH\n412    105.2 640M   57.9  24\n");
    // The first power table is held back, so the same one follows again to be published. The last
    // header ends the full table.
    const auto tables = acc.feed(header(2) + power + header(2) + power + header(1) + full + header(0));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], (TopTable{{1, TopRow{1, 0, 0, 0.5, 0}}, {412, TopRow{412, 0, 0, 57.9, 0}}}));
    EXPECT_EQ(tables[1], (TopTable{{412, TopRow{412, 105.2, 640u * 1048576, 57.9, 24}}}));
}
