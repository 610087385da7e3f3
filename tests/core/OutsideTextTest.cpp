#include "core/OutsideText.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(OutsideText, isolatesEachLineAndKeepsItsOwnIsolatesFromEndingOurs)
{
    // U+2066..U+2068 open an isolate and U+2069 closes one; an override (U+202E) or embedding (U+202B) inside one
    // ends with it.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"", u""},
        // Left-to-right and neutral characters alone can move nothing: the text as it is, to copy as it is.
        {u"Files", u"Files"},
        {u"/usr/bin/tool --flag=\"a b\" 42 \u00e9t\u00e9 \u4e2d\u6587 (x)", nullptr},
        // Right-to-left letters and numbers, also beyond the first plane (Adlam), move the neutrals next to them.
        {u"\u05e9\u05dc\u05d5\u05dd 1", u"\u2068\u05e9\u05dc\u05d5\u05dd 1\u2069"},
        {u"v\u0661", u"\u2068v\u0661\u2069"},
        {u"a \U0001E900", u"\u2068a \U0001E900\u2069"},
        {u"RTL \u202Etxt.exe", u"\u2068RTL \u202Etxt.exe\u2069"},
        {u"\u202Bembedded", u"\u2068\u202Bembedded\u2069"},
        // Its own isolates stay, balanced; one left open is closed before ours.
        {u"a\u2066b\u2069c", u"\u2068a\u2066b\u2069c\u2069"},
        {u"a\u2067b", u"\u2068a\u2067b\u2069\u2069"},
        // A closing isolate with nothing of its own to close would end ours early: it is left out.
        {u"x\u2069\u202Eevil", u"\u2068x\u202Eevil\u2069"},
        {u"\u2069\u2069", u"\u2068\u2069"},
        // A line break ends every isolate: each line is isolated on its own.
        {u"one\u2067\ntwo", u"\u2068one\u2067\u2069\u2069\n\u2068two\u2069"},
        {u"one\r\ntwo\u202E\u2029", u"\u2068one\u2069\r\n\u2068two\u202E\u2069\u2029\u2068\u2069"},
    };
    for (const auto &[text, shown] : cases) {
        const QString in = QString::fromUtf16(text);
        EXPECT_EQ(OutsideText::isolated(in), QString::fromUtf16(shown ? shown : text)) << in.toStdString();
    }
}
