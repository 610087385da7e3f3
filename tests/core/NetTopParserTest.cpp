/*
 * Pins down how the helper's comma-separated text becomes a map from pid to received and sent byte
 * counts. A recorded run gives the normal case, a table of single lines sets the rules for
 * accepting or dropping a line, and a mixed text shows that a dropped line doesn't affect its
 * neighbours.
 */
#include "core/NetTopParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

using namespace corvint;

TEST(NetTopParser, readsARecordedRun)
{
    QFile file(CORVINT_FIXTURES "/nettop/run.csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const NetCounters counters = NetTopParser::parse(QString::fromUtf8(file.readAll()));
    EXPECT_EQ(counters, (NetCounters{
                            {1, NetBytes{0, 0}},
                            {312, NetBytes{1234567, 890123}},
                            {1234, NetBytes{99887766, 5544332}},
                            {880, NetBytes{5001, 6002}},
                        }));
}

TEST(NetTopParser, lineRules)
{
    struct Case {
        const char16_t *line;
        std::optional<NetBytes> bytes; // for pid 7
    };
    for (const Case &c : {
             // The pid is what follows the last dot of the first field, so a name may itself
             // contain dots or even be empty.
             Case{u"a.b.c.7,1,2,", NetBytes{1, 2}},
             Case{u"name.7,1,2", NetBytes{1, 2}},
             Case{u"name.7,1,2,extra,fields", NetBytes{1, 2}},
             Case{u"name.7,18446744073709551615,0,", NetBytes{18446744073709551615u, 0}},
             Case{u".7,1,2,", NetBytes{1, 2}},
             Case{u"7,1,2,", std::nullopt},
             Case{u"name.,1,2,", std::nullopt},
             Case{u"name.7x,1,2,", std::nullopt},
             Case{u"name.7.x,1,2,", std::nullopt},
             Case{u"name. 7,1,2,", std::nullopt},
             Case{u"name.7,,2,", std::nullopt},
             Case{u"name.7,1,,", std::nullopt},
             Case{u"name.7,1", std::nullopt},
             Case{u"name.7,1 KiB,2,", std::nullopt},
             Case{u"name.7,1K,2,", std::nullopt},
             Case{u"name.7,1.5,2,", std::nullopt},
             Case{u"name.7,-1,2,", std::nullopt},
             Case{u"name.7,18446744073709551616,2,", std::nullopt},
             Case{u"name.7,\uff11,2,", std::nullopt},
         }) {
        const QString line = QString::fromUtf16(c.line);
        const NetCounters counters = NetTopParser::parse(line);
        // The whole map is compared, so a stray entry under another pid fails as well.
        if (c.bytes)
            EXPECT_EQ(counters, (NetCounters{{7, *c.bytes}})) << line.toStdString();
        else
            EXPECT_TRUE(counters.empty()) << line.toStdString();
    }
}

TEST(NetTopParser, badLinesDoNotSpoilGoodOnes)
{
    const NetCounters counters =
        NetTopParser::parse(u"\n\n,bytes_in,bytes_out,\r\nbad\nx.3,10,20,\n\nx.oops,1,1,\ny.3,5,5\r\nz.4,1,1");
    // Only line feeds end lines: a carriage return stays in the field and spoils it. The last line needs no feed.
    EXPECT_EQ(counters, (NetCounters{{3, NetBytes{10, 20}}, {4, NetBytes{1, 1}}}));
    EXPECT_TRUE(NetTopParser::parse(u"").empty());
}
