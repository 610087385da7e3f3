#include "proc/HeapRelease.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace corvint;

namespace {

// Allocates and touches `blocks` blocks, frees every other one, and gives how far the heap's free room grew (below 0
// if it shrank).
std::int64_t freeRoomAfterFreeingEveryOther(std::size_t blocks, std::size_t blockSize)
{
    std::vector<std::unique_ptr<char[]>> held;
    held.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        held.emplace_back(new char[blockSize]);
        std::memset(held.back().get(), 1, blockSize);
    }
    const auto before = static_cast<std::int64_t>(HeapRelease::freeBytes());
    for (std::size_t i = 0; i < blocks; i += 2)
        held[i].reset();
    return static_cast<std::int64_t>(HeapRelease::freeBytes()) - before;
}

} // namespace

// Blocks freed between blocks still in use stay the heap's free room until the heap shrinks; the room counts them.
TEST(HeapRelease, freeRoomCountsTheHolesBetweenBlocksInUse)
{
    constexpr std::size_t blocks = 1024;
    constexpr std::size_t blockSize = 2048; // past the per-thread cache's sizes, so a freed block goes to the heap
    EXPECT_GE(freeRoomAfterFreeingEveryOther(blocks, blockSize), std::int64_t(blocks / 2 * blockSize));
}

// Small freed blocks wait in the fast bins, which the allocator also reports apart: counted once, not twice.
TEST(HeapRelease, freeRoomCountsSmallFreedBlocksOnce)
{
    constexpr std::size_t blocks = 2048;
    constexpr std::size_t blockSize = 64;                         // a fast-bin size once the per-thread cache is full
    constexpr std::int64_t freed = blocks / 2 * (blockSize + 16); // each block with its header
    const std::int64_t grown = freeRoomAfterFreeingEveryOther(blocks, blockSize);
    EXPECT_GE(grown, freed / 2);
    EXPECT_LE(grown, freed + freed / 4);
}
