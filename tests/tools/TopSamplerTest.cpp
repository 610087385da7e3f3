#include "samplers/TopSampler.h"
#include "samplers/TopFormat.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace corvint::tools;

namespace {

ProcCounters proc(std::int32_t pid, std::uint64_t start, std::uint64_t ticks, std::uint64_t runs)
{
    ProcCounters c;
    c.pid = pid;
    c.startTicks = start;
    c.cpuTicks = ticks;
    c.runs = runs;
    c.memory = 4096;
    c.threads = 3;
    return c;
}

} // namespace

TEST(TopSampler, ratesComeFromTheSameProcessOverTheInterval)
{
    TopSampler sampler(100);
    const auto first = sampler.update({proc(1, 10, 1000, 500), proc(2, 20, 50, 10), proc(3, 30, 0, 0)}, 100.0);
    for (const TopLine &row : first) {
        EXPECT_EQ(row.cpuPercent, 0) << "no deltas in the first sample";
        EXPECT_EQ(row.power, 0);
        EXPECT_EQ(row.memory, 4096u);
        EXPECT_EQ(row.threads, 3);
    }

    // Two seconds later: pid 1 used 150 ticks (1.5 s of processor) and ran 1000 times; pid 2 is a new process on a
    // reused pid; pid 3's run count went down (a thread ended); pid 4 is new.
    const auto second =
        sampler.update({proc(1, 10, 1150, 1500), proc(2, 21, 60, 20), proc(3, 30, 2, 0), proc(4, 40, 9, 9)}, 102.0);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_DOUBLE_EQ(second[0].cpuPercent, 75.0);
    EXPECT_DOUBLE_EQ(second[0].power, 75.0 + TopSampler::wakeupCost * 500.0);
    EXPECT_EQ(second[1].cpuPercent, 0);
    EXPECT_DOUBLE_EQ(second[2].cpuPercent, 1.0);
    EXPECT_DOUBLE_EQ(second[2].power, 1.0);
    EXPECT_EQ(second[3].cpuPercent, 0);

    // Each read is measured against the one just before it; a process missing from that one starts afresh.
    const auto third = sampler.update({proc(1, 10, 1250, 1500)}, 103.0);
    EXPECT_DOUBLE_EQ(third[0].cpuPercent, 100.0);
    const auto fourth = sampler.update({proc(1, 10, 1250, 1500), proc(3, 30, 50, 0)}, 104.0);
    EXPECT_EQ(fourth[0].cpuPercent, 0);
    EXPECT_EQ(fourth[1].cpuPercent, 0);
}

// Rows stay in the order given and each finds its own previous read, whatever order either sample lists them in.
TEST(TopSampler, pidsGivenOutOfOrderFindTheirPreviousRead)
{
    TopSampler sampler(100);
    sampler.update({proc(30, 3, 100, 0), proc(10, 1, 100, 0), proc(20, 2, 100, 0), proc(10, 9, 900, 0)}, 10.0);
    const std::vector<TopLine> rows =
        sampler.update({proc(20, 2, 120, 0), proc(10, 1, 110, 0), proc(40, 4, 100, 0), proc(30, 3, 130, 0)}, 11.0);
    ASSERT_EQ(rows.size(), 4u);
    const std::pair<std::int32_t, double> expected[] = {{20, 20.0}, {10, 10.0}, {40, 0.0}, {30, 30.0}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].pid, expected[i].first);
        // pid 10 listed twice in the first sample counts from its first read there.
        EXPECT_DOUBLE_EQ(rows[i].cpuPercent, expected[i].second) << "pid " << rows[i].pid;
    }
}

TEST(TopFormat, sizesKeepThreeDigits)
{
    struct Case {
        std::uint64_t bytes;
        const char *text;
    };
    for (const Case &c : {
             Case{0, "0B"},
             Case{1023, "1023B"},
             Case{1024, "1.00K"},
             Case{1536, "1.50K"},
             Case{524288, "512K"},
             Case{12u * 1048576, "12.0M"},
             Case{1610612736, "1.50G"},
             Case{5ull << 40, "5.00T"},
             Case{5000ull << 40, "5000T"},
         }) {
        EXPECT_EQ(TopFormat::size(c.bytes), c.text) << c.bytes;
    }
}

TEST(TopFormat, sampleLayout)
{
    TopSummary summary;
    summary.processes = 3;
    summary.running = 1;
    summary.threads = 9;
    summary.load = {0.5, 0.25, 0.125};
    const std::vector<TopLine> rows{{1, 0.5, 2048, 1.25, 2}, {22, 105.0, 3u << 20, 110.0, 40}, {333, 0, 0, 0, 1}};
    const std::string text = TopFormat::sample(summary, rows, 2, TopOptions{}.columns);
    EXPECT_TRUE(text.starts_with("Processes: 3 total, 1 running, 2 sleeping, 9 threads\n")) << text;
    EXPECT_NE(text.find("\nLoad Avg: 0.50, 0.25, 0.12\n\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nPID    %CPU  MEM    POWER #TH\n"
                               "1      0.5   2.00K  1.2   2\n"
                               "22     105.0 3.00M  110.0 40\n"))
        << "at most two rows were asked for:\n"
        << text;
}

TEST(TopFormat, aSubsetOfColumnsInTheOrderAsked)
{
    TopSummary summary;
    summary.processes = 2;
    summary.threads = 5; // no states read: no running count, and the thread count is not shown
    const std::vector<TopLine> rows{{1, 0.5, 2048, 1.25, 2}, {22, 105.0, 3u << 20, 110.0, 3}};
    const auto text = [&](std::vector<TopColumn> columns) { return TopFormat::sample(summary, rows, 5, columns); };
    EXPECT_TRUE(text({TopColumn::pid, TopColumn::power}).starts_with("Processes: 2 total\n"));
    EXPECT_TRUE(text({TopColumn::pid, TopColumn::power})
                    .ends_with("\nPID    POWER\n"
                               "1      1.2\n"
                               "22     110.0\n"));
    EXPECT_TRUE(text({TopColumn::pid, TopColumn::threads, TopColumn::mem})
                    .ends_with("\nPID    #TH MEM\n"
                               "1      2   2.00K\n"
                               "22     3   3.00M\n"));
    EXPECT_TRUE(text({TopColumn::pid}).ends_with("\nPID\n1\n22\n"));
}
