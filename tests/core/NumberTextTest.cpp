/*
 * Runs the three NumberText parsers over tables of literal text, each paired with the value
 * expected or with nullopt where the text must be refused. Integers go through the signed and the
 * unsigned parser together, doubles through a table of their own.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <QString>

using namespace corvint;

TEST(NumberText, integersMustBeWholeDecimalAndInRange)
{
    struct Case {
        const char16_t *text;
        // One row serves both parsers, so it shows where their ranges part: 2147483648 is too
        // large for toInt32 but a value for toUInt64, while -42 is the reverse. The lowest int32
        // is written as -2147483647 - 1 because the literal 2147483648 doesn't fit an int.
        std::optional<std::int32_t> i32;
        std::optional<std::uint64_t> u64;
    };
    for (const Case &c : {
             Case{u"42", 42, 42u},
             Case{u"+42", 42, 42u},
             Case{u"-42", -42, std::nullopt},
             Case{u"0", 0, 0u},
             Case{u"2147483647", 2147483647, 2147483647u},
             Case{u"2147483648", std::nullopt, 2147483648u},
             Case{u"-2147483648", -2147483647 - 1, std::nullopt},
             Case{u"18446744073709551615", std::nullopt, 18446744073709551615u},
             Case{u"18446744073709551616", std::nullopt, std::nullopt},
             Case{u"", std::nullopt, std::nullopt},
             Case{u"+", std::nullopt, std::nullopt},
             Case{u"-", std::nullopt, std::nullopt},
             Case{u"+-4", std::nullopt, std::nullopt},
             Case{u" 4", std::nullopt, std::nullopt},
             Case{u"4 ", std::nullopt, std::nullopt},
             Case{u"4.0", std::nullopt, std::nullopt},
             Case{u"0x10", std::nullopt, std::nullopt},
             Case{u"1e3", std::nullopt, std::nullopt},
             Case{u"\u0664\u0662", std::nullopt, std::nullopt}, // Arabic-Indic digits
             Case{u"\uff14", std::nullopt, std::nullopt},       // full-width 4
         }) {
        // Reads up to the terminating zero, so the u"" row really tests an empty string.
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(NumberText::toInt32(text), c.i32) << text.toStdString();
        EXPECT_EQ(NumberText::toUInt64(text), c.u64) << text.toStdString();
    }
}

TEST(NumberText, doublesAreDecimalOnly)
{
    struct Case {
        const char16_t *text;
        std::optional<double> value;
    };
    // The expected values are exact in binary (0.25, 1.5, 1000), so plain equality needs no
    // tolerance. 1e999 is well formed but beyond the range of a double, and must come back as
    // nullopt and not as infinity.
    for (const Case &c : {
             Case{u"1.5", 1.5},
             Case{u"-1.5", -1.5},
             Case{u"+2", 2},
             Case{u".5", 0.5},
             Case{u"5.", 5},
             Case{u"1e3", 1000},
             Case{u"2.5E-1", 0.25},
             Case{u".", std::nullopt},
             Case{u"1e", std::nullopt},
             Case{u"1e+", std::nullopt},
             Case{u"1.2.3", std::nullopt},
             Case{u"inf", std::nullopt},
             Case{u"-infinity", std::nullopt},
             Case{u"nan", std::nullopt},
             Case{u"0x1p3", std::nullopt},
             Case{u"1e999", std::nullopt},
             Case{u"1,5", std::nullopt},
             Case{u"", std::nullopt},
         }) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(NumberText::toDouble(text), c.value) << text.toStdString();
    }
}
