#include "samplers/TopText.h"

#include <gtest/gtest.h>

using namespace corvint::tools;

namespace {

struct Step {
    const char *what;
    std::vector<TopLine> rows;
    std::size_t maxRows = 5000;
};

std::vector<TopLine> many(std::int32_t count)
{
    std::vector<TopLine> rows;
    for (std::int32_t pid = 1; pid <= count; ++pid)
        rows.push_back({pid, pid % 7 == 0 ? 1.5 : 0.0, 4096u * static_cast<std::uint64_t>(pid), 0, 1});
    return rows;
}

} // namespace

// Each sample's text is exactly the stateless format's, whatever the sample before held: rows copied from it, rows
// formatted anew and rows that moved, were cut or came out of order.
TEST(TopText, everySampleIsTheFormatsText)
{
    TopSummary summary;
    summary.processes = 3;
    summary.running = 1;
    summary.threads = 7;
    summary.load = {1.5, 1.25, 1.0};
    summary.time = 1'700'000'000;
    const std::vector<TopLine> first{{1, 0, 8192, 0, 1}, {5, 12.5, 3u << 20, 13.1, 4}, {9, 0, 0, 0, 1}};
    const std::vector<Step> steps{
        {"the first sample", first},
        {"nothing moved", first},
        {"a row moved, one went, two came",
         {{1, 0, 8192, 0, 1}, {5, 0.5, 3u << 20, 0.7, 5}, {7, 0, 4096, 0, 1}, {12, 3, 1u << 30, 3.2, 2}}},
        {"only the power moved", {{1, 0, 8192, 0.02, 1}, {5, 0.5, 3u << 20, 0.7, 5}, {12, 3, 1u << 30, 3.2, 2}}},
        {"a row's memory and threads moved", {{1, 0, 8193, 0.02, 2}, {5, 0.5, 3u << 20, 0.7, 5}}},
        {"cut to one row", {{1, 0, 8193, 0.02, 2}, {5, 0.5, 3u << 20, 0.7, 5}}, 1},
        {"out of pid order", {{12, 3, 1u << 30, 3.2, 2}, {5, 0.5, 3u << 20, 0.7, 5}, {1, 0, 8193, 0.02, 2}}},
        {"no rows", {}},
        {"a burst", many(20'000)},
        {"the burst again, most rows as they were", many(20'000)},
        {"after the burst", {{5, 0.5, 3u << 20, 0.7, 5}, {14, 1.5, 4096u * 14, 0, 1}}},
    };
    // Every step under every column set, the set changing between texts too.
    const std::vector<std::vector<TopColumn>> sets{
        TopOptions{}.columns, {TopColumn::pid, TopColumn::power}, {TopColumn::pid, TopColumn::threads, TopColumn::cpu}};
    TopText text;
    for (const auto &columns : sets)
        for (const Step &step : steps)
            EXPECT_EQ(text.sample(summary, step.rows, step.maxRows, columns),
                      TopFormat::sample(summary, step.rows, step.maxRows, columns))
                << step.what << " with " << columns.size() << " columns";
}
