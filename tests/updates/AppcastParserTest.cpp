/*
 * Checks how an appcast feed becomes either a list of items or one error, using feeds stored on
 * disk and a few written inline. Stored feeds that should parse go through a helper that turns an
 * unexpected error into a test failure and an empty list, while the error test looks at the
 * parser's variant itself. The tests settle what is an empty feed and what is a broken one, how
 * element text and attributes differ in trimming, and which source wins when several give the same
 * value. The last test holds the number reader to a strict decimal form over the whole qint64
 * range.
 */
#include "updates/AppcastParser.h"

#include <QFile>
#include <gtest/gtest.h>

#include <limits>

using namespace corvint;

namespace {

// CORVINT_FIXTURES has to be a string literal, since it is joined to the folder name at compile
// time. A file that does not open is recorded as a failure under its name, and the test goes on
// with an empty array.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/appcast/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A parse error is recorded as a failure but does not stop the caller, which then gets an empty
// list. Tests that index into the result therefore assert its size first.
std::vector<AppcastItem> items(const char *name)
{
    auto parsed = AppcastParser::parse(fixture(name));
    if (const AppcastError *error = std::get_if<AppcastError>(&parsed)) {
        ADD_FAILURE() << name << " gave error " << int(*error);
        return {};
    }
    return std::get<std::vector<AppcastItem>>(parsed);
}

QUrl at(const char *file)
{
    return QUrl(QStringLiteral("https://updates.corvint.example/") + QString::fromLatin1(file));
}

} // namespace

TEST(AppcastParser, readsEveryFieldOfAFullFeedInOrder)
{
    const std::vector<AppcastItem> expected = {
        {"Corvint 0.2.0", 57, "0.2.0", at("Corvint-0.2.0.deb"), "c2lnbmF0dXJl", 1234, QStringLiteral("12")},
        {"Corvint 0.1.9", 56, "0.1.9", at("Corvint-0.1.9.deb"), "", 99, std::nullopt},
    };
    EXPECT_EQ(items("full.xml"), expected);
}

TEST(AppcastParser, enclosureOnlyItemFallsBackToTheBuildAsVersion)
{
    const std::vector<AppcastItem> expected = {{"", 42, "42", at("Corvint-42.deb"), "", 0, std::nullopt}};
    EXPECT_EQ(items("enclosure-only.xml"), expected) << "the channel's title is not the item's";
}

TEST(AppcastParser, errors)
{
    const std::pair<const char *, AppcastError> cases[] = {
        {"no-url.xml", AppcastError::noItems},
        {"bad-url.xml", AppcastError::noItems},
        {"cut.xml", AppcastError::malformedFeed},
        {"not-xml.txt", AppcastError::malformedFeed},
    };
    for (const auto &[name, error] : cases) {
        const auto parsed = AppcastParser::parse(fixture(name));
        // std::get throws when the variant holds the other type, so this assert comes first and
        // names the feed at fault.
        ASSERT_TRUE(std::holds_alternative<AppcastError>(parsed)) << name;
        EXPECT_EQ(std::get<AppcastError>(parsed), error) << name;
    }
    // No bytes at all count as a broken feed, whereas a well-formed document without an item is an
    // intact feed that offers nothing.
    EXPECT_EQ(std::get<AppcastError>(AppcastParser::parse({})), AppcastError::malformedFeed);
    EXPECT_EQ(std::get<AppcastError>(AppcastParser::parse("<rss><channel/></rss>")), AppcastError::noItems);
    // An external entity is never fetched or read; an undefined one is an error.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<rss><item><title>&x;</title><enclosure url=\"https://h/a\" sparkle:version=\"1\"/>"
                                "</item></rss>";
    const auto parsed = AppcastParser::parse(external);
    ASSERT_TRUE(std::holds_alternative<std::vector<AppcastItem>>(parsed));
    EXPECT_EQ(std::get<std::vector<AppcastItem>>(parsed).front().title, QString());
}

TEST(AppcastParser, elementsTrimmedAttributesTakenAsWritten)
{
    const std::vector<AppcastItem> trimmed = items("version-trim.xml");
    ASSERT_EQ(trimmed.size(), 1u) << "\" 57\" as an attribute is not a number, so that item has no build";
    EXPECT_EQ(trimmed[0].build, 57);
    EXPECT_EQ(trimmed[0].url, at("a.deb"));

    const std::vector<AppcastItem> notNumber = items("version-not-number.xml");
    ASSERT_EQ(notNumber.size(), 1u);
    EXPECT_EQ(notNumber[0].build, 12) << "an element that is no number leaves the attribute's build";

    const std::vector<AppcastItem> minimum = items("minimum-empty.xml");
    ASSERT_EQ(minimum.size(), 1u);
    // An element that is present but empty gives an optional holding an empty string, which does
    // not compare equal to the nullopt of an item without the element.
    EXPECT_EQ(minimum[0].minimumSystemVersion, std::optional<QString>(QString()));

    const std::vector<AppcastItem> cdata = items("cdata-title.xml");
    ASSERT_EQ(cdata.size(), 1u);
    EXPECT_EQ(cdata[0].title, QStringLiteral("Corvint <b>0.3</b>"));

    const std::vector<AppcastItem> lengths = items("lengths.xml");
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0].length, 0);
    // A negative length is passed on as read. AppcastSignature::verify takes it, like 0, to mean
    // that no length was stated.
    EXPECT_EQ(lengths[1].length, -5);
}

TEST(AppcastParser, enclosuresAndElementsInEitherOrder)
{
    const std::vector<AppcastItem> several = items("several-enclosures.xml");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].url, at("second.deb"));
    // The signature has to belong to the url taken: one kept from an earlier enclosure would be
    // checked against another archive.
    EXPECT_EQ(several[0].edSignature, QString()) << "the last enclosure's signature, even when it has none";
    EXPECT_EQ(several[0].length, 20);
    EXPECT_EQ(several[0].build, 7);
    EXPECT_EQ(several[0].shortVersion, QStringLiteral("first"));

    const std::vector<AppcastItem> order = items("short-version-order.xml");
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0].shortVersion, QStringLiteral("before")) << "a non-empty element keeps the attribute out";
    EXPECT_EQ(order[1].shortVersion, QStringLiteral("attribute")) << "an empty element before lets it in";
    EXPECT_EQ(order[2].shortVersion, QStringLiteral("3")) << "an empty element after replaces it";
    EXPECT_EQ(order[3].build, 40) << "the element wins when it comes first";
    EXPECT_EQ(order[4].build, 50) << "and when it comes last";
}

TEST(AppcastParser, decimal)
{
    // Both limits of qint64 are accepted, and the numbers one beyond them are refused instead of
    // wrapping round. The lower limit is one further from zero than the upper, so collecting its
    // digits as a positive qint64 and negating at the end would overflow. Spaces are refused too,
    // so a caller that wants to allow them has to trim first.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"57", 57},
        {"+7", 7},
        {"-5", -5},
        {"0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 57", std::nullopt},
        {"57 ", std::nullopt},
        {"5a", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // a digit of another script
    };
    // fromUtf8 matters for the last case, whose two bytes are the single character U+0663;
    // QChar::isDigit would accept it as a digit.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(AppcastParser::decimal(QString::fromUtf8(text)), expected) << text;
}
