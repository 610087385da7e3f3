/*
 * Checks the small text helpers for kernel files: strict number parsing, splitting into lines and
 * fields, and working out links without touching the file system. Numbers that don't fill their
 * field give no value, so damaged text can't pass as a smaller figure.
 */
#include "proc/ProcText.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(ProcText, numbersAreWholeFieldsOnly)
{
    // The largest 64-bit value, with blanks around it that are dropped; one more, on the next
    // line, is refused.
    EXPECT_EQ(ProcText::toU64(" 18446744073709551615\n"), 18446744073709551615ull);
    EXPECT_EQ(ProcText::toU64("18446744073709551616"), std::nullopt) << "overflow";
    EXPECT_EQ(ProcText::toU64("-1"), std::nullopt);
    EXPECT_EQ(ProcText::toU64("12kB"), std::nullopt);
    EXPECT_EQ(ProcText::toU64(""), std::nullopt);
    EXPECT_EQ(ProcText::toI64("-1\n"), -1);
    EXPECT_EQ(ProcText::toI64("+1"), 1);
    EXPECT_EQ(ProcText::toI64("+-1"), std::nullopt) << "one sign at most";
    EXPECT_EQ(ProcText::toDouble("12.50"), 12.5);
    EXPECT_EQ(ProcText::toDouble("12,50"), std::nullopt) << "C conventions whatever the locale";
    for (const char *notDecimal : {"inf", "-infinity", "nan", "nan(1)"})
        EXPECT_EQ(ProcText::toDouble(notDecimal), std::nullopt) << notDecimal;
}

TEST(ProcText, linesAndFields)
{
    // An empty line in the middle is kept, but the final newline doesn't start another one.
    EXPECT_EQ(ProcText::lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(ProcText::fields(" cpu0\t1  2 \n"), (std::vector<std::string_view>{"cpu0", "1", "2"}));

    // The fixed-room forms agree with the ones above and say how many fields there were beyond the room.
    std::string_view text = "a\n\nb\n";
    std::vector<std::string_view> taken;
    // Each call takes a line off the front of the text, which is why the loop needs no position.
    for (std::string_view line; ProcText::nextLine(text, line);)
        taken.push_back(line);
    EXPECT_EQ(taken, ProcText::lines("a\n\nb\n"));
    std::string_view room[2];
    EXPECT_EQ(ProcText::splitFields(" cpu0\t1  2 \n", room, 2), 3u);
    EXPECT_EQ(room[0], "cpu0");
    EXPECT_EQ(room[1], "1");
    EXPECT_EQ(ProcText::splitFields(" \t", room, 2), 0u);
}

TEST(ProcText, resolvesLinksAgainstTheirFolder)
{
    // The link's own name is dropped before the target is applied, and steps above the root stay
    // there, as in the last case.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"/sys/block/vda", "../devices/pci0000:00/virtio1/block/vda", "/sys/devices/pci0000:00/virtio1/block/vda"},
        {"/sys/block/loop0", "../devices/virtual/block/loop0", "/sys/devices/virtual/block/loop0"},
        {"/sys/block/x", "/abs/./path/../y", "/abs/y"},
        {"/a", "../../../b", "/b"},
    };
    for (const auto &[link, target, resolved] : cases)
        EXPECT_EQ(ProcText::resolveLink(link, target), resolved) << link << " -> " << target;
    EXPECT_EQ(ProcText::baseName("../../../0000:00:02.0"), "0000:00:02.0");
}
