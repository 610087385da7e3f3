#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>

#include <gtest/gtest.h>

using namespace corvint;

namespace {

const FsRoot kFixtures(CORVINT_FIXTURES "/plist");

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
