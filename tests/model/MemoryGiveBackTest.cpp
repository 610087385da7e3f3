#include "support/ModelFixture.h"

#include "model/MemoryGiveBack.h"

using namespace corvint;
using namespace corvint::test;

namespace {

// A tick with that many processes: counted only, or listed in full.
Snapshot counted(Date time, std::int64_t count)
{
    Snapshot s(time, 1.0, {}, {}, SystemStats());
    s.system.processCount = count;
    return s;
}

Snapshot listed(Date time, std::int32_t count)
{
    std::vector<ProcSample> processes;
    for (std::int32_t pid = 10; pid < 10 + count; ++pid)
        processes.emplace_back(pid, 1, 1000, "me", "p", "/usr/bin/p", pid, 1.7e9, false, true, true);
    Snapshot s(time, 1.0, std::move(processes), {}, SystemStats());
    s.system.processCount = count;
    return s;
}

struct MemoryGiveBackTest : ModelFixture {
    AppModel &m = makeModel();
    int givenBack = 0;
    std::size_t heapFree = 0;
    MemoryGiveBack watch{m, {[this] { ++givenBack; }, [this] { return heapFree; }}};
    Date time = 100;

    // `count` ticks, one a second, each with that many processes.
    void ticks(int count, std::int64_t processes)
    {
        for (int i = 0; i < count; ++i)
            sampler->deliver(counted(time++, processes));
    }
};

} // namespace

TEST_F(MemoryGiveBackTest, givesBackOnceTheProcessCountHasStoppedFalling)
{
    const int settle = MemoryGiveBack::kSettleTicks;
    ticks(1, 3000);
    ticks(1, 30000);
    ticks(settle, 3000);
    EXPECT_EQ(givenBack, 0) << "not while the pages may still hold what the ended processes left, nor before the "
                               "count has settled";
    ticks(1, 3000);
    EXPECT_EQ(givenBack, 1);
    ticks(3 * settle, 3000);
    EXPECT_EQ(givenBack, 1) << "once for each fall";
}

TEST_F(MemoryGiveBackTest, burstsThatKeepComingKeepTheirMemoryUntilTheyStop)
{
    const int settle = MemoryGiveBack::kSettleTicks;
    // Much free room between the bursts, as a build's leave: each next burst takes it again.
    heapFree = 4 * MemoryGiveBack::kSteadyFree;
    ticks(1, 300);
    for (int burst = 0; burst < 8; ++burst) {
        ticks(2, 1800);
        ticks(3, 300);
    }
    EXPECT_EQ(givenBack, 0) << "neither after each burst nor for the free room between them";
    ticks(settle, 300);
    EXPECT_EQ(givenBack, 1) << "once the bursts have stopped";
}

TEST_F(MemoryGiveBackTest, aClosedWindowOverAKeptListIsNoFall)
{
    sampler->deliver(listed(100, 600));
    // With the window closed the sampler counts nothing; the model goes on showing the kept list's count.
    for (Date at : {101, 102, 103})
        sampler->deliver(counted(at, 0));
    EXPECT_EQ(m.snapshot().system.processCount, 600);
    EXPECT_EQ(givenBack, 0);
}

TEST_F(MemoryGiveBackTest, givesBackOnTheTickAfterAPageChange)
{
    sampler->deliver(counted(100, 3000));
    m.show(Page::performance);
    m.show(Page::appHistory);
    EXPECT_EQ(givenBack, 0) << "not before the page left has let go";
    sampler->deliver(counted(101, 3000));
    EXPECT_EQ(givenBack, 1) << "once for changes between two ticks";
    sampler->deliver(counted(102, 3000));
    EXPECT_EQ(givenBack, 1);
}

TEST_F(MemoryGiveBackTest, givesBackEveryFewTicksWhileTheHeapHoldsMuchFreeRoom)
{
    const int every = MemoryGiveBack::kLookEvery;
    heapFree = MemoryGiveBack::kSteadyFree;
    ticks(3 * every, 3000);
    EXPECT_EQ(givenBack, 0) << "a steady count's free room stays";

    // What a burst left: its holes are given back again and again, as later ticks make them resident.
    heapFree = 4 * MemoryGiveBack::kSteadyFree;
    ticks(3 * every, 3000);
    EXPECT_EQ(givenBack, 3);

    // A page change gives back at once and starts the wait over.
    ticks(every / 2, 3000);
    m.show(Page::performance);
    ticks(1, 3000);
    EXPECT_EQ(givenBack, 4);
    ticks(every - 1, 3000);
    EXPECT_EQ(givenBack, 4);
    ticks(1, 3000);
    EXPECT_EQ(givenBack, 5);
}
