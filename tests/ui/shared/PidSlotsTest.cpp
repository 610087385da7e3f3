#include "ui/shared/PidSlots.h"

#include <gtest/gtest.h>

using namespace corvint;

// Far more pids than planned for (a table of last tick's rows, sized for this tick's) must all be kept and found:
// a full table would never find a free slot.
TEST(PidSlots, keepsEveryPidWhenMoreComeThanExpected)
{
    for (const std::size_t expected : {std::size_t(0), std::size_t(1), std::size_t(120), std::size_t(5000)}) {
        SCOPED_TRACE(expected);
        PidSlots table(expected);
        for (std::int32_t pid = 1; pid <= 5000; ++pid)
            ASSERT_TRUE(table.add(pid * 7, std::size_t(pid))) << pid;
        for (std::int32_t pid = 1; pid <= 5000; ++pid) {
            EXPECT_EQ(table.find(pid * 7), std::size_t(pid)) << pid;
            EXPECT_FALSE(table.add(pid * 7, 0)) << "a pid keeps its first place";
        }
        EXPECT_EQ(table.find(3), PidSlots::none);
        EXPECT_EQ(table.find(4'194'304), PidSlots::none);
    }
}
