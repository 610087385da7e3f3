/*
 * Checks the system clock against the platform's own time calls, and checks that the manual clock
 * moves only when a test moves it, with both readings advancing together.
 */
#include "core/Clock.h"
#include "core/ManualClock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace corvint;
using namespace std::chrono_literals;

TEST(Clock, systemClockReadsTheRealTime)
{
    const Clock &clock = Clock::system();
    const MonoTime first = clock.monotonic();
    const MonoTime second = clock.monotonic();
    EXPECT_GE(second, first);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds field drops the fraction, so the two readings can differ by almost a second
    // before any delay; hence the wide tolerance.
    EXPECT_NEAR(std::chrono::duration<double>(first).count(), double(ts.tv_sec), 2.0)
        << "the monotonic reading counts from the same point as CLOCK_MONOTONIC";
    EXPECT_NEAR(clock.wall(), double(std::time(nullptr)), 2.0);
}

TEST(ManualClock, movesOnlyWhenToldAndBothReadingsTogether)
{
    ManualClock clock(1000.0);
    const MonoTime start = clock.monotonic();
    EXPECT_EQ(clock.monotonic(), start);
    clock.advance(1500ms);
    EXPECT_EQ(clock.monotonic() - start, 1500ms);
    EXPECT_DOUBLE_EQ(clock.wall(), 1001.5);

    // Only the monotonic reading is checked after a negative step. The wall reading is then set
    // outright, so the next checks don't depend on it.
    clock.advance(-5s);
    EXPECT_EQ(clock.monotonic() - start, 1500ms) << "the monotonic reading never goes back";

    clock.setWall(10.0);
    EXPECT_DOUBLE_EQ(clock.wall(), 10.0);
    EXPECT_EQ(clock.monotonic() - start, 1500ms) << "a wall-clock change leaves intervals alone";
}

TEST(Clock, fromSecondsConvertsFractions)
{
    EXPECT_EQ(fromSeconds(0.5), 500ms);
    EXPECT_EQ(fromSeconds(4), 4s);
    EXPECT_EQ(fromSeconds(0.05), 50ms);
}
