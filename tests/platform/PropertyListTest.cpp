/*
 * Parses XML and binary property lists, from fixture files and from bytes built in memory, and
 * compares the resulting QVariant trees with expected values. Input that is missing, damaged,
 * nested too deeply or too large once expanded must give nullopt. The builders generate nested
 * arrays of a chosen depth, and depthOf measures what came back.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>

#include <gtest/gtest.h>

using namespace corvint;

namespace {

const FsRoot kFixtures(CORVINT_FIXTURES "/plist");

QByteArray xmlArrays(int levels)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(levels) +
           "<string>x</string>" + QByteArray("</array>").repeated(levels) + "</plist>";
}

// A binary list whose objects 0..levels-1 are arrays holding `width` references each to the next object; the
// last object is the string "x". With a width above one the arrays share their contents.
QByteArray binaryArrays(int levels, int width)
{
    // The layout is header, objects, offset table, trailer. With 3 levels of width 2 each array
    // takes 1 + 2 * 4 = 9 bytes, so objects start at 8, 17, 26 and 35 and the table at 37.
    QByteArray data("bplist00");
    std::vector<quint32> offsets;
    auto be32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((v >> shift) & 0xFF));
    };
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(quint32(data.size()));
        // The high nibble marks an array and the low one holds its count, so width must stay below
        // 15, which would announce a separate length.
        data.append(char(0xA0 | width));
        for (int w = 0; w < width; ++w)
            be32(quint32(i + 1));
    }
    offsets.push_back(quint32(data.size()));
    data.append("\x51x", 2);
    const auto table = quint32(data.size());
    for (quint32 o : offsets)
        be32(o);
    // The trailer must be exactly 32 bytes: 6 zeros, the byte sizes of an offset and a reference
    // (both 4, to match be32), then object count, root index 0 and table position as 64-bit
    // numbers.
    data.append(QByteArray(6, 0)).append(char(4)).append(char(4));
    for (quint64 v : {quint64(offsets.size()), quint64(0), quint64(table)}) {
        be32(quint32(v >> 32));
        be32(quint32(v));
    }
    return data;
}

// Follows only the first element of each list. An empty list still counts as one level, since
// value(0) then gives an invalid QVariant.
int depthOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList ? 1 + depthOf(v.toList().value(0)) : 0;
}

} // namespace

TEST(PropertyList, xmlAndBinaryGiveTheSameValues)
{
    for (const char *file : {"/types.xml", "/types.bplist"}) {
        SCOPED_TRACE(file);
        const auto dict = PropertyList::readDictionary(kFixtures, file);
        ASSERT_TRUE(dict.has_value());
        EXPECT_EQ(dict->value("text"), QVariant(QStringLiteral("Grüße")));
        EXPECT_EQ(dict->value(QStringLiteral("schlüssel")), QVariant(QStringLiteral("wert")));
        EXPECT_EQ(dict->value("count"), QVariant(qint64(-42)));
        EXPECT_EQ(dict->value("big"), QVariant(qint64(9000000000)));
        EXPECT_EQ(dict->value("ratio"), QVariant(2.5));
        EXPECT_EQ(dict->value("on"), QVariant(true));
        EXPECT_EQ(dict->value("off"), QVariant(false));
        EXPECT_EQ(dict->value("when").toDateTime(), QDateTime::fromString("2024-03-01T12:30:15Z", Qt::ISODate));
        EXPECT_EQ(dict->value("blob").toByteArray(), QByteArray("\x00\x01\xfe", 3));
        const QVariantList list = dict->value("list").toList();
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list[0], QVariant(QStringLiteral("a")));
        EXPECT_EQ(list[1], QVariant(qint64(1)));
        EXPECT_EQ(list[2].toMap().value("nested"), QVariant(QStringLiteral("yes")));
        // The type is checked as well, because toMap() on a missing value would also be empty.
        EXPECT_EQ(dict->value("empty").typeId(), QMetaType::QVariantMap);
        EXPECT_TRUE(dict->value("empty").toMap().isEmpty());
    }
}

TEST(PropertyList, badInputGivesNothing)
{
    // A NUL inside a UTF-16 key would make the parser abort the whole program.
    for (const char *file : {"/missing.plist", "/garbage.txt", "/truncated.bplist", "/nul-key.bplist", "/"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(PropertyList::readFile(kFixtures, file), std::nullopt);
        EXPECT_EQ(PropertyList::readDictionary(kFixtures, file), std::nullopt);
    }
    EXPECT_EQ(PropertyList::fromData({}), std::nullopt);
    EXPECT_EQ(PropertyList::fromData("bplist00"), std::nullopt);
    EXPECT_EQ(PropertyList::fromData("<?xml version=\"1.0\"?><plist><dict><key>a</key>"), std::nullopt);
}

TEST(PropertyList, onlyADictionaryIsADictionary)
{
    const auto value = PropertyList::readFile(kFixtures, "/array.xml");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toStringList(), (QStringList{"only", "an", "array"}));
    EXPECT_EQ(PropertyList::readDictionary(kFixtures, "/array.xml"), std::nullopt);
}

TEST(PropertyList, nestingAndSharedObjectsAreBounded)
{
    // In both formats 64 levels still parse, while the 65 tried below are refused.
    for (const auto &[data, levels] : {std::pair{xmlArrays(64), 64}, std::pair{binaryArrays(64, 1), 64}}) {
        const auto value = PropertyList::fromData(data);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(depthOf(*value), levels);
    }
    // Deep enough to overflow the stack inside the parser if it were handed over.
    for (const QByteArray &data : {xmlArrays(65), xmlArrays(200000), binaryArrays(65, 1), binaryArrays(200000, 1)})
        EXPECT_EQ(PropertyList::fromData(data), std::nullopt) << data.size() << " bytes";

    // Three levels of two references expand to 2^3 = 8 strings, so the second branch must be as
    // complete as the first.
    const auto shared = PropertyList::fromData(binaryArrays(3, 2));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->toList().value(1).toList().value(1).toList(), (QVariantList{"x", "x"}));
    // This list has only 566 bytes and 40 levels, within the nesting limit, so it is the expanded
    // size that must be refused.
    EXPECT_EQ(PropertyList::fromData(binaryArrays(40, 2)), std::nullopt) << "2^40 expanded nodes";
}
