#include "proc/PeakCapacity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

using namespace corvint;

TEST(PeakCapacity, slackIsOverTwiceWhatIsInUseAndNotSmall)
{
    struct Case {
        std::size_t room, used;
        bool slack;
    };
    const Case cases[] = {
        {30000, 3000, true}, {30000, 15000, false}, {30001, 15000, true},
        {256, 0, false},     {257, 0, true},        {0, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PeakCapacity::isSlack(c.room, c.used), c.slack) << c.room << " for " << c.used;
}

// What a burst of 30,000 took goes once the count has fallen to 1,000; a count that wavers keeps its storage.
TEST(PeakCapacity, containersGiveBackWhatABurstTook)
{
    std::vector<std::int64_t> inUse(30000, 7);
    std::vector<std::int64_t> spare;
    spare.reserve(30000);
    std::unordered_map<std::int32_t, int> byPid;
    for (std::int32_t pid = 0; pid < 30000; ++pid)
        byPid.emplace(pid, pid);
    const std::size_t peakBuckets = byPid.bucket_count();

    inUse.resize(1000);
    std::erase_if(byPid, [](const auto &entry) { return entry.first >= 1000; });
    PeakCapacity::fit(inUse);
    PeakCapacity::fitSpare(spare, inUse.size());
    PeakCapacity::fitTable(byPid);
    EXPECT_LT(inUse.capacity(), 2000u);
    EXPECT_EQ(inUse, std::vector<std::int64_t>(1000, 7));
    EXPECT_GE(spare.capacity(), 1000u) << "room for the next pass";
    EXPECT_LT(spare.capacity(), 2000u);
    EXPECT_LT(byPid.bucket_count(), peakBuckets / 10);
    ASSERT_EQ(byPid.size(), 1000u);
    for (std::int32_t pid = 0; pid < 1000; ++pid)
        EXPECT_EQ(byPid.at(pid), pid);

    // From 1,000 to 600 and back: no new storage.
    const std::int64_t *storage = inUse.data();
    const std::size_t buckets = byPid.bucket_count();
    inUse.resize(600);
    std::erase_if(byPid, [](const auto &entry) { return entry.first >= 600; });
    PeakCapacity::fit(inUse);
    PeakCapacity::fitTable(byPid);
    EXPECT_EQ(inUse.data(), storage);
    EXPECT_EQ(byPid.bucket_count(), buckets);
}

// Room kept for a recent peak: cut to the peak once it is over twice that, with the elements kept, and left alone
// within it.
TEST(PeakCapacity, aVectorKeepsTheRoomItIsToldToKeep)
{
    std::vector<std::int64_t> inUse(30000, 7);
    inUse.resize(300);
    PeakCapacity::fit(inUse, 1500);
    EXPECT_GE(inUse.capacity(), 1500u);
    EXPECT_LT(inUse.capacity(), 3000u);
    EXPECT_EQ(inUse, std::vector<std::int64_t>(300, 7));

    const std::int64_t *storage = inUse.data();
    PeakCapacity::fit(inUse, 1000);
    EXPECT_EQ(inUse.data(), storage) << "within twice the room to keep";
    PeakCapacity::fit(inUse, 0);
    EXPECT_LT(inUse.capacity(), 600u) << "nothing to keep: cut to what is in use";
    EXPECT_EQ(inUse, std::vector<std::int64_t>(300, 7));
}
