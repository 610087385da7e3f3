#include "samplers/HeapTrim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

using namespace corvint::tools;

namespace {

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

// A release once the count has fallen to half its peak, not before, and not again until it has risen and fallen once
// more.
TEST(HeapTrim, releasesOnceTheCountHasHalved)
{
    struct Step {
        std::size_t processes;
        bool released;
    };
    const Step steps[] = {{0, false},    {200, false}, {180, false},   {101, false},   {100, true},  {100, false},
                          {60, false},   {50, true},   {30000, false}, {20000, false}, {3000, true}, {3000, false},
                          {2000, false}, {1500, true}, {0, true},      {0, false}};
    HeapTrim trim;
    for (const Step &step : steps)
        EXPECT_EQ(trim.after(step.processes), step.released) << "at " << step.processes;
}

// What a burst's samples allocated in small blocks and freed, below a block still in use, leaves resident memory
// with the release.
TEST(HeapTrim, theReleasedHeapLeavesResidentMemory)
{
    HeapTrim trim;
    trim.after(30000);
    constexpr std::size_t blocks = 100'000;
    constexpr std::size_t blockSize = 256;
    const std::size_t before = residentBytes();
    std::vector<std::unique_ptr<char[]>> burst;
    burst.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        burst.emplace_back(new char[blockSize]);
        std::memset(burst.back().get(), 1, blockSize);
    }
    auto pinned = std::make_unique<char[]>(blockSize); // keeps the top of the heap in use
    const std::size_t grown = residentBytes();
    ASSERT_GT(grown, before + blocks * blockSize / 2);
    burst.clear();
    burst.shrink_to_fit();
    ASSERT_TRUE(trim.after(200));
    EXPECT_LT(residentBytes(), grown - blocks * blockSize / 2);
    pinned.reset();
}
