// The one rule by which every search field's text is trimmed, the table pages' and the declarative pages' alike:
// blanks go from both ends (tabs and every space separator, the no-break and ideographic spaces among them), line
// breaks and the text between stay.
#include "ui/kit/SearchText.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(SearchTextTest, trimTakesTabsAndSpaceSeparatorsFromBothEndsAndKeepsLineBreaks)
{
    const struct {
        const char *what;
        QString text;
        QString trimmed;
    } cases[] = {
        {"nothing to trim", "mail", "mail"},
        {"spaces", "  mail ", "mail"},
        {"tabs", "\t\tmail\t", "mail"},
        {"blanks inside stay", " \tmail app\t ", "mail app"},
        {"no-break spaces", QString::fromUtf8("\u00a0mail\u00a0"), "mail"},
        {"other space separators", QString::fromUtf8("\u2003\u202fmail\u3000"), "mail"},
        {"a trailing line break", "mail\n", "mail\n"},
        {"line breaks at both ends, blanks outside them", " \r\nmail\n\t", "\r\nmail\n"},
        {"a line separator", QString::fromUtf8("mail\u2028"), QString::fromUtf8("mail\u2028")},
        {"only blanks", QString::fromUtf8(" \t\u00a0 "), ""},
        {"only a line break", "\n", "\n"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SearchText::trim(c.text), c.trimmed);
    }
}
