/*
 * Checks a bounded series of numbers that drops its oldest value once its capacity is reached, and
 * that reads as zero while empty.
 */
#include "core/History.h"

#include <gtest/gtest.h>

using namespace corvint;

TEST(History, emptySeriesReadsZero)
{
    History h(60);
    EXPECT_EQ(h.last(), 0);
    EXPECT_EQ(h.max(), 0);
    EXPECT_TRUE(h.values.empty());
}

TEST(History, keepsTheNewestCapacityValues)
{
    History h(60);
    // 61 values go into 60 places, so the 1 is dropped and the series starts at 2.
    for (int i = 1; i <= 61; ++i)
        h.append(i);
    ASSERT_EQ(h.values.size(), 60u);
    EXPECT_EQ(h.values.front(), 2);
    EXPECT_EQ(h.last(), 61);
    EXPECT_EQ(h.max(), 61);
}

TEST(History, maxOfNegativeValuesIsNegative)
{
    History h(3);
    for (double v : {-5.0, -2.0, -9.0})
        h.append(v);
    // A maximum that started from 0 would wrongly give 0 here.
    EXPECT_EQ(h.max(), -2);
    EXPECT_EQ(h.last(), -9);
    h.append(-1);
    EXPECT_EQ(h.values, (std::vector<double>{-2, -9, -1}));
}

TEST(History, zeroOrNegativeCapacityKeepsNothing)
{
    // A negative capacity is stored as 0.
    for (std::int64_t cap : {0, -4}) {
        History h(cap);
        EXPECT_EQ(h.capacity, 0);
        h.append(3);
        EXPECT_TRUE(h.values.empty());
        EXPECT_EQ(h.last(), 0);
    }
}
