/*
 * Checks the arithmetic on live series: the stamp that tells one state of the data from the next,
 * the seconds between updates, two ways of adding series, and the rounded tops of their scales,
 * along with the shortening of memory figures. The tests share no state and call the functions
 * directly with literal input. Only the first one fills a Histories, because the number of its CPU
 * values is part of the stamp.
 */
#include "ui/shared/LiveSeries.h"
#include "model/Histories.h"
#include "ui/shared/FigureText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LiveSeriesTest, StampCountsCpuValuesPlusWholeSecondsSince2001)
{
    Histories history;
    // Before the first sample: the distant past, some 63.1 billion seconds before the reference date.
    EXPECT_EQ(LiveSeries::stamp(history, distantPast), -63113904000);
    for (int i = 0; i < 3; ++i)
        history.cpu.append(0.1);
    // 3 values plus 100.9 seconds cut to 100 make 103.
    EXPECT_EQ(LiveSeries::stamp(history, LiveSeries::referenceDate + 100.9), 103);
    // Truncated toward zero before the reference date too.
    EXPECT_EQ(LiveSeries::stamp(history, LiveSeries::referenceDate - 0.9), 3);
    // -1.5 is cut to -1, so 3 - 1 = 2; rounding down would give 1.
    EXPECT_EQ(LiveSeries::stamp(history, LiveSeries::referenceDate - 1.5), 2);
    // At the high speed with a full history, two samples within one second share a stamp.
    for (int i = 0; i < 60; ++i)
        history.cpu.append(0.1);
    // The count is equal on both sides, so the whole second alone decides: +0.5 stays in the same
    // one, +1.0 reaches the next.
    EXPECT_EQ(LiveSeries::stamp(history, 1.7e9 + 0.0), LiveSeries::stamp(history, 1.7e9 + 0.5));
    EXPECT_NE(LiveSeries::stamp(history, 1.7e9 + 0.5), LiveSeries::stamp(history, 1.7e9 + 1.0));
}

TEST(LiveSeriesTest, StampOfTimesOutsideTheRangeStaysDefined)
{
    // NaN counts as no seconds, which leaves the count alone. Infinite and huge times are clamped
    // to the 64-bit range, and adding the count to the largest value must not wrap round.
    EXPECT_EQ(LiveSeries::stamp(5, kNaN), 5);
    EXPECT_EQ(LiveSeries::stamp(5, kInf), std::numeric_limits<std::int64_t>::max());
    // The time is clamped first and the count added after, hence the smallest value plus 5.
    EXPECT_EQ(LiveSeries::stamp(5, -kInf), std::numeric_limits<std::int64_t>::min() + 5);
    EXPECT_EQ(LiveSeries::stamp(5, 1e300), std::numeric_limits<std::int64_t>::max());
    // A negative count on top of the smallest value stays there instead of overflowing.
    EXPECT_EQ(LiveSeries::stamp(-5, -1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(LiveSeriesTest, IntervalBySpeed)
{
    EXPECT_EQ(LiveSeries::interval(UpdateSpeed::high), 0.5);
    EXPECT_EQ(LiveSeries::interval(UpdateSpeed::normal), 1);
    EXPECT_EQ(LiveSeries::interval(UpdateSpeed::low), 4);
    // Paused still yields a usable interval, the same as normal speed.
    EXPECT_EQ(LiveSeries::interval(UpdateSpeed::paused), 1);
}

TEST(LiveSeriesTest, ElementwiseSumPairsFromTheOldestValue)
{
    struct Case {
        std::vector<double> a, b, sum;
    };
    // The sum is as long as the shorter series: {1, 2, 3} and {10, 20} give 1+10 and 2+20, and the
    // 3 is dropped.
    const Case cases[] = {
        {{}, {}, {}},
        {{1, 2, 3}, {}, {}},
        {{1, 2, 3}, {10, 20}, {11, 22}},
        {{10, 20}, {1, 2, 3}, {11, 22}},
        {{1, 2}, {3, 4}, {4, 6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LiveSeries::elementwiseSum(c.a, c.b), c.sum);
}

TEST(LiveSeriesTest, NewestAlignedSumAddsALateSeriesToTheNewestPositionsOnly)
{
    const std::vector<double> early{1, 2, 3, 4};
    const std::vector<double> late{10, 20};
    const std::vector<double> empty;
    // Here the result is as long as the longest series and the ends line up: 1 and 2 pass through,
    // then 3+10 and 4+20. The order of the series makes no difference.
    EXPECT_EQ(LiveSeries::newestAlignedSum({&early, &late}), (std::vector<double>{1, 2, 13, 24}));
    EXPECT_EQ(LiveSeries::newestAlignedSum({&late, &early}), (std::vector<double>{1, 2, 13, 24}));
    EXPECT_EQ(LiveSeries::newestAlignedSum({&early, &empty}), early);
    EXPECT_TRUE(LiveSeries::newestAlignedSum({}).empty());
    // A null entry is skipped like an empty series.
    EXPECT_TRUE(LiveSeries::newestAlignedSum({&empty, &empty, nullptr}).empty());
}

TEST(LiveSeriesTest, CappedTopStaysBetweenAQuarterAndOne)
{
    struct Case {
        std::vector<double> values;
        double top;
    };
    // The peak gets 12% headroom before it is rounded up: 0.3 becomes 0.336, then 0.5. Infinity is
    // ignored like NaN; otherwise the last case would end at the cap of 1.
    const Case cases[] = {
        {{}, 0.25},
        {{0.1}, 0.25},
        {{0.2, 0.3}, 0.5},        // 0.336 -> 0.5
        {{0.5}, 1},               // 0.56 -> 1
        {{0.95, 3.0}, 1},         // capped
        {{kNaN, -0.4}, 0.25},     // nothing usable
        {{kNaN, 0.4, kInf}, 0.5}, // 0.448 -> 0.5
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LiveSeries::cappedTop(c.values), c.top) << c.values.size();
}

TEST(LiveSeriesTest, RateTopRoundsThePeakOfAllSeriesWithHeadroomAboveTheFloor)
{
    const std::vector<double> none;
    const std::vector<double> burst{0, 1000000, 10};
    const std::vector<double> small{300};
    // With no values the floor stands in for the peak, and 65536 is rounded up to 100000.
    EXPECT_DOUBLE_EQ(LiveSeries::rateTop({&none, &none}, 65536), 100000);
    // The peak is taken over both series. 1000000 is already a round figure, so the 2000000 shows
    // that headroom is added before rounding.
    EXPECT_DOUBLE_EQ(LiveSeries::rateTop({&small, &burst}, 65536), 2000000);
    EXPECT_DOUBLE_EQ(LiveSeries::rateTop({&none}, 1048576), 2000000);
    // No upper cap.
    const std::vector<double> huge{4e9};
    EXPECT_DOUBLE_EQ(LiveSeries::rateTop({&huge}, 1048576), 5e9);
}

TEST(FigureTextTest, DropsEveryDoubleZeroDecimal)
{
    // Two zeros after the point are dropped, wherever they occur in the text; ".50" and the single
    // zero of "512.0" stay.
    EXPECT_EQ(FigureText::withoutZeroDecimals("16.00 GB"), "16 GB");
    EXPECT_EQ(FigureText::withoutZeroDecimals("15.50 GB"), "15.50 GB");
    EXPECT_EQ(FigureText::withoutZeroDecimals("512.0 MB"), "512.0 MB");
    EXPECT_EQ(FigureText::withoutZeroDecimals("8.00 GB of 16.00 GB"), "8 GB of 16 GB");
    EXPECT_EQ(FigureText::memoryTotal(16ull << 30), "16 GB");
    EXPECT_EQ(FigureText::memoryTotal(512ull << 20), "512.0 MB");
}

} // namespace
