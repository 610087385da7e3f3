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

TEST_F(UITimingTest, reportsMillisecondsPerTickAndTheLongestOfEachLabelSortedByLabelAndStartsOver)
{
    // Each span ends when it is added, so the time the adds take lengthens it: the worst times print to 10 µs. A round
    // that took longer than 5 µs (the test was held up) is done again.
    std::string report;
    for (int round = 0; round < 1000; ++round) {
        const std::int64_t now = UITiming::now();
        UITiming::add("ingest(publish)", now - 3'000'000'000);
        UITiming::add("group", now - 600'000'000);
        UITiming::add("group", now - 400'000'000);
        UITiming::add("Zed", now - 2000'000'000);
        const bool prompt = UITiming::now() - now < 5'000;
        report = reportOutput(2000);
        if (prompt)
            break;
    }
    EXPECT_EQ(report, "ui ms/tick: Zed 1.00  group 0.50  ingest(publish) 1.50\n"
                      "ui worst ms: Zed 2000.00  group 600.00  ingest(publish) 3000.00\n")
        << "code-point order puts upper case first";
    UITiming::add("group", UITiming::now() - 100'000'000);
    EXPECT_EQ(reportOutput(1000), "ui ms/tick: group 0.10\nui worst ms: group 100.00\n")
        << "the longest starts over with each report";
    EXPECT_EQ(reportOutput(20), "ui ms/tick: \nui worst ms: \n") << "nothing timed since the last report";
}

TEST_F(UITimingTest, offTimesAndPrintsNothing)
{
    UITiming::setOn(false);
    UITiming::add("group", UITiming::now() - 1'000'000);
    EXPECT_EQ(reportOutput(20), "");
    UITiming::setOn(true);
    EXPECT_EQ(reportOutput(20), "ui ms/tick: \nui worst ms: \n") << "nothing was added while off";
}
