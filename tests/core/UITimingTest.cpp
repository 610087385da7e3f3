#include "core/UITiming.h"

#include <gtest/gtest.h>

using namespace corvint;

namespace {

// Switches timing for one test and leaves nothing behind for the next.
struct UITimingTest : ::testing::Test {
    bool wasOn = UITiming::on();
    UITimingTest()
    {
        UITiming::setOn(true);
        ::testing::internal::CaptureStdout();
        UITiming::report(1);
        ::testing::internal::GetCapturedStdout();
    }
    ~UITimingTest() override { UITiming::setOn(wasOn); }

    static std::string reportOutput(std::int64_t ticks)
    {
        ::testing::internal::CaptureStdout();
        UITiming::report(ticks);
        return ::testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(UITimingTest, reportsMillisecondsPerTickSortedByLabelAndStartsOver)
{
    // Each span ends when it is added, so the time the adds take lengthens it: 5 ms over 2000 ticks could move the
    // second decimal of "group", which has two. A round that took that long (the test was held up) is done again.
    std::string report;
    for (int round = 0; round < 1000; ++round) {
        const std::int64_t now = UITiming::now();
        UITiming::add("ingest(publish)", now - 3'000'000'000);
        UITiming::add("group", now - 600'000'000);
        UITiming::add("group", now - 400'000'000);
        UITiming::add("Zed", now - 2000'000'000);
        const bool prompt = UITiming::now() - now < 5'000'000;
        report = reportOutput(2000);
        if (prompt)
            break;
    }
    EXPECT_EQ(report, "ui ms/tick: Zed 1.00  group 0.50  ingest(publish) 1.50\n")
        << "code-point order puts upper case first";
    EXPECT_EQ(reportOutput(20), "ui ms/tick: \n") << "nothing timed since the last report";
}

TEST_F(UITimingTest, offTimesAndPrintsNothing)
{
    UITiming::setOn(false);
    UITiming::add("group", UITiming::now() - 1'000'000);
    EXPECT_EQ(reportOutput(20), "");
    UITiming::setOn(true);
    EXPECT_EQ(reportOutput(20), "ui ms/tick: \n") << "nothing was added while off";
}
