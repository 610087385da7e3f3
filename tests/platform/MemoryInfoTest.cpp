/*
 * Checks how the kernel's memory figures are sorted into categories and how a pressure level is
 * chosen. Stall figures decide the level where they exist, and otherwise the share of available
 * memory does. Figures that are missing count as zero, or leave the level absent.
 */
#include "platform/MemoryInfo.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace corvint;
using corvint::test::FixtureTree;

namespace {

constexpr std::uint64_t kiB = 1024;

} // namespace

TEST(MemoryInfo, sortsMeminfoIntoTheEngineCategories)
{
    const auto m = MemoryInfo::read(FsRoot(CORVINT_FIXTURES "/machine"));
    EXPECT_EQ(m.total, 8000000 * kiB);
    EXPECT_EQ(m.app, (2500000 + 200000) * kiB);
    EXPECT_EQ(m.wired, (100000 + 20000 + 30000 + 5000) * kiB);
    EXPECT_EQ(m.compressed, 50000 * kiB + 2097152) << "Zswap plus what zram0 uses";
    EXPECT_EQ(m.cached, (100000 + 3000000 - 200000 + 300000) * kiB);
    EXPECT_EQ(m.free, 1000000 * kiB);
    EXPECT_EQ(m.swapTotal, 4000000 * kiB);
    EXPECT_EQ(m.swapUsed, 1000000 * kiB);
    EXPECT_EQ(m.availableLevel, 25);
    EXPECT_EQ(m.pressureLevel, 2) << "some avg10 12.5 is a warning";
}

TEST(MemoryInfo, pressureFromStallFigures)
{
    // Only avg10 matters. A "some" figure of exactly 10.00 is already level 2, and a "full" figure
    // of 9.99 leaves it there. The "full" line may be missing, but without a readable "some"
    // figure there is no level.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 1},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=5\nfull avg10=9.99 avg60=0 avg300=0 total=1\n", 2},
        {"some avg10=40.00 avg60=0.00 avg300=0.00 total=5\nfull avg10=10.00 avg60=0 avg300=0 total=1\n", 4},
        {"some avg10=12.00 avg60=0.00 avg300=0.00 total=5\n", 2},
        {"nothing to see\n", std::nullopt},
        {"some avg10=lots\n", std::nullopt},
    };
    for (const auto &[text, level] : cases)
        EXPECT_EQ(MemoryInfo::pressureLevelFromStalls(text), level) << text;
}

TEST(MemoryInfo, withoutStallFiguresTheAvailableShareGivesThePressureLevel)
{
    // The cases sit at the limits: 5 percent is already level 2 and no longer 4, and 15 percent is
    // already level 1.
    const std::vector<std::pair<int, std::int64_t>> cases{{3, 4}, {5, 2}, {14, 2}, {15, 1}, {80, 1}};
    for (const auto &[percent, level] : cases) {
        FixtureTree tree;
        // Of a total of 1000 kB one percent is 10 kB, so 14 percent is written as 140 kB.
        tree.write("/proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: " + std::to_string(percent * 10) + " kB\n");
        const auto m = MemoryInfo::read(tree.root());
        EXPECT_EQ(m.availableLevel, percent);
        EXPECT_EQ(m.pressureLevel, level) << percent;
    }
}

TEST(MemoryInfo, missingFiguresCountAsZero)
{
    FixtureTree tree;
    EXPECT_EQ(MemoryInfo::read(tree.root()), MemoryInfo::MemoryCounters{});

    // Shmem larger than the cache it belongs to, and no MemAvailable: no wrap-around, no level.
    tree.write("/proc/meminfo", "MemTotal: 100 kB\nCached: 10 kB\nShmem: 20 kB\nSwapFree: 5 kB\n");
    const auto m = MemoryInfo::read(tree.root());
    EXPECT_EQ(m.total, 100 * kiB);
    // 10 kB less 20 kB would wrap in an unsigned number, so the result stops at 0. Swap does the
    // same: 5 kB are free of a total that isn't given and counts as 0.
    EXPECT_EQ(m.cached, 0u);
    EXPECT_EQ(m.swapUsed, 0u);
    EXPECT_EQ(m.availableLevel, std::nullopt);
    EXPECT_EQ(m.pressureLevel, std::nullopt);
}
