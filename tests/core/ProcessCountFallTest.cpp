/*
 * Checks when a watched process count is told as a fall: it must stand at least a quarter below
 * its high point and also a least number of processes below it, 500 unless the caller sets
 * another. A fall that is told makes the current count the new high point.
 */
#include "core/ProcessCountFall.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvint;

TEST(ProcessCountFall, tellsOnceOnTheTickTheCountStandsFarEnoughBelowItsHighPoint)
{
    struct Case {
        const char *what;
        std::vector<std::int64_t> counts;
        // The ticks (indices into counts) on which a fall is told.
        std::vector<std::size_t> falls;
    };
    // The slow slide, traced: 35000 is 5000 below 40000, short of its quarter, 10000; 30000
    // reaches it and becomes the high point. The next quarter, 7500, is met at 20000, whose own
    // quarter, 5000, is met at 15000.
    const std::vector<Case> cases = {
        {"a burst ending at once", {3000, 30000, 30000, 3000, 3000, 3000}, {3}},
        {"a steady count", {3000, 3000, 3010, 2990, 3000}, {}},
        {"a quarter of the high point, but fewer than 500 processes", {1600, 1600, 1200}, {}},
        {"500 processes, but less than a quarter of the high point", {10000, 9000, 8000}, {}},
        {"exactly a quarter and exactly 500", {2000, 1500}, {1}},
        {"a slow slide: the high point starts over from each fall",
         {40000, 35000, 30000, 25000, 20000, 15000},
         {2, 4, 5}},
        {"rising again after a fall", {20000, 4000, 20000, 20000, 4000}, {1, 4}},
        {"the first tick is no fall", {0, 3000}, {}},
    };
    for (const Case &c : cases) {
        ProcessCountFall watch;
        std::vector<std::size_t> told;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            if (watch.note(c.counts[i]))
                told.push_back(i);
        }
        EXPECT_EQ(told, c.falls) << c.what;
    }
}

TEST(ProcessCountFall, theLeastFallIsTheCallersToSet)
{
    ProcessCountFall watch(10);
    EXPECT_FALSE(watch.note(40));
    EXPECT_TRUE(watch.note(30)) << "10 processes and a quarter of 40";
}
