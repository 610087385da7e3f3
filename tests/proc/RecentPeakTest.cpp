#include "proc/RecentPeak.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace corvint;

// A peak is kept while bursts come back within the window, and goes the given number of passes after the count last
// reached it; a new peak counts at once.
TEST(RecentPeak, keepsTheLargestCountUntilItHasNotComeBackForItsPasses)
{
    struct Step {
        std::size_t count, room;
    };
    const Step steps[] = {
        {100, 100},   {1500, 1500}, {300, 1500},    {300, 1500}, // two passes below a window of three
        {1500, 1500}, {280, 1500},  {290, 1500},    {310, 310},  // the third pass below gives it back
        {200, 310},   {400, 400},   {30000, 30000}, {0, 30000},  {0, 30000}, {0, 0},
    };
    RecentPeak peak(3);
    int pass = 0;
    for (const Step &step : steps)
        EXPECT_EQ(peak.note(step.count), step.room) << "pass " << ++pass << " at " << step.count;
}

TEST(RecentPeak, aWindowOfOnePassIsTheLastCount)
{
    RecentPeak peak(1);
    for (const std::size_t count : {5u, 3000u, 20u, 0u, 7u})
        EXPECT_EQ(peak.note(count), count);
}
