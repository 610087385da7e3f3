/*
 * Checks the parsers for the text that launchctl prints: the services and descriptions blocks of a
 * domain, the list of disabled labels and the tabbed table. Longer samples come from fixture
 * files, edge cases from inline strings. Every parser takes plain text and returns entries or a
 * map, and input without the expected block gives an empty result instead of an error.
 */
#include "core/LaunchctlParser.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace corvint;
using Entry = LaunchctlParser::Entry;

namespace {

QString fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/launchctl/") + QLatin1String(name));
    // A missing file gives an empty string, which a test can tell apart by checking the text
    // before it parses.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(LaunchctlParser, printServicesReadsOnlyTheServicesBlock)
{
    const QString text = fixture("print-gui.txt");
    ASSERT_FALSE(text.isEmpty());
    // The fields are label, pid and status. Status stays text, since it can be a number such as
    // "-9" or a word such as "(hup)", and a label may contain blanks or tabs.
    const std::vector<Entry> expected{
        {"com.apple.cfprefsd.xpc.agent", 88, "0"},
        {"com.apple.SafariHistoryServiceAgent", std::nullopt, std::nullopt},
        {"com.apple.Safari.SafeBrowsing.Service", std::nullopt, "-9"},
        {"com.example.helper", 1412, std::nullopt},
        {"com.example.word status", std::nullopt, "(hup)"},
        {"org.example.tab separated label", std::nullopt, "78"},
    };
    EXPECT_EQ(LaunchctlParser::parsePrintServices(text), expected);
}

TEST(LaunchctlParser, printServicesBlockBoundaries)
{
    struct Case {
        const char16_t *text;
        std::vector<Entry> entries;
    };
    // A row is pid, status, label. A "-" status and a pid that is not positive become empty, so
    // "-3 x c.d" keeps its label and the status "x". A block that never closes gives nothing, even
    // if it has good rows. 2147483648 is one more than a signed 32-bit integer holds, and that row
    // is dropped whole, while "+6" reads as 6.
    const Case cases[] = {
        {u"Could not find domain for user gui/9999: No such process\n", {}},
        {u"", {}},
        // Without the tab, and ending at the first "}" when no line feed, tab, brace follows.
        {u"services = {\n 5 - a.b\n -3 x c.d }\n 7 - after.brace\n}", {{"a.b", 5, std::nullopt}, {"c.d", {}, "x"}}},
        {u"services = {\n 5 - a.b\n", {}},
        // The tabbed header wins over an earlier untabbed one.
        {u"other services = {\n 1 - no\n}\n\tservices = {\n\t\t2 - yes\n\t}\n", {{"yes", 2, std::nullopt}}},
        // Nothing after the block counts.
        {u"\tservices = {\n\t\t3 0 in\n\t}\n\t\t4 0 out\n}\n", {{"in", 3, "0"}}},
        {u"\tservices = {\n\t\t 2147483648 0 too.big\n\t\t+6 0 plus\n\t}", {{"plus", 6, "0"}}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(LaunchctlParser::parsePrintServices(text), c.entries) << text.toStdString();
    }
}

TEST(LaunchctlParser, descriptionsOfTheServicesOfADomain)
{
    const QString text = QStringLiteral("system = {\n\tservices = {\n"
                                        "\t\t612\t-\tcron.service\n"
                                        "\t\t0\t3\tfailing.service\n"
                                        "\t}\n\n\tdescriptions = {\n"
                                        "\t\t\"cron.service\" => Regular background program processing daemon\n"
                                        "\t\t\"failing.service\" =>   Says \"a => b\"  \n"
                                        "\t\t\"quiet.service\" =>  \n"
                                        "\t\tno quotes => skipped\n"
                                        "\t}\n}\n");
    // Each line is split at its first "=>", so a later one stays in the description, and blanks
    // around the description are trimmed. A service with an empty description gets no entry, and
    // neither does a line whose name is not in quotes.
    const std::map<QString, QString> expected{
        {"cron.service", "Regular background program processing daemon"},
        {"failing.service", "Says \"a => b\""},
    };
    EXPECT_EQ(LaunchctlParser::parseDescriptions(text), expected);
    EXPECT_EQ(LaunchctlParser::parsePrintServices(text).size(), 2u) << "the services block ends before it";

    // A block that never ends, or none at all, gives nothing.
    EXPECT_TRUE(LaunchctlParser::parseDescriptions(text.left(text.indexOf(u"\t}\n}"))).empty());
    EXPECT_TRUE(LaunchctlParser::parseDescriptions(fixture("print-gui.txt")).empty());
}

// In the last check the label keeps its full text a=>b, but the value is what follows the first
// "=>", that is b" => true. This is not the word true, so the result is false. An error message in
// place of the list gives an empty map.
TEST(LaunchctlParser, disabledValues)
{
    const std::map<QString, bool> expected{
        {"com.apple.ScreenReaderUIServer", true},
        {"com.apple.Siri.agent", false},
        {"com.example.true", true},
        {"com.example.false", false},
        {"com.example.spaced", true},
        {"com.example.comment", false},
        {"com.example.twice", false},
        {"", true},
        {"com.example.DISABLED", false},
        {"com.example.login", true},
    };
    EXPECT_EQ(LaunchctlParser::parseDisabled(fixture("print-disabled.txt")), expected);
    EXPECT_TRUE(LaunchctlParser::parseDisabled(u"Bad request.\n").empty());
    // The first "=>" of the line counts, even inside the label.
    EXPECT_EQ(LaunchctlParser::parseDisabled(u"\"a=>b\" => true"), (std::map<QString, bool>{{"a=>b", false}}));
}

TEST(LaunchctlParser, listSkipsItsHeaderAndKeepsEmptyFields)
{
    // Columns are split at single tabs, so empty fields keep their place. A "-" status becomes no
    // status, while an empty one stays an empty string. Rows with fewer than three fields or with
    // an empty label are dropped, and a fourth field is ignored.
    const auto entries = LaunchctlParser::parseList(u"PID\tStatus\tLabel\n"
                                                    u"-\t0\tcom.apple.a\n"
                                                    u"412\t-\tcom.apple.b\n"
                                                    u"\n"
                                                    u"7\t-15\tcom.apple.c\textra\n"
                                                    u"8\t0\t\n"
                                                    u"9\t0\n"
                                                    u"\t\tcom.apple.d\n");
    const std::vector<Entry> expected{
        {"com.apple.a", std::nullopt, "0"},
        {"com.apple.b", 412, std::nullopt},
        {"com.apple.c", 7, "-15"},
        {"com.apple.d", std::nullopt, ""},
    };
    EXPECT_EQ(entries, expected);
}
