#include "proc/HeapRelease.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace corvint;

// Blocks freed between blocks still in use stay the heap's free room until the heap shrinks; the room counts them.
TEST(HeapRelease, freeRoomCountsTheHolesBetweenBlocksInUse)
{
    constexpr std::size_t blocks = 1024;
    constexpr std::size_t blockSize = 2048; // past the per-thread cache's sizes, so a freed block goes to the heap
    std::vector<std::unique_ptr<char[]>> held;
    held.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        held.emplace_back(new char[blockSize]);
        std::memset(held.back().get(), 1, blockSize);
    }
    const std::size_t before = HeapRelease::freeBytes();
    for (std::size_t i = 0; i < blocks; i += 2)
        held[i].reset();
    EXPECT_GE(HeapRelease::freeBytes(), before + blocks / 2 * blockSize);
}

// Small freed blocks wait in the fast bins, which the allocator also reports apart: counted once, not twice.
TEST(HeapRelease, freeRoomCountsSmallFreedBlocksOnce)
{
    constexpr std::size_t blocks = 2048;
    constexpr std::size_t blockSize = 64; // a fast-bin size once the per-thread cache is full
    std::vector<std::unique_ptr<char[]>> held;
    held.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        held.emplace_back(new char[blockSize]);
        std::memset(held.back().get(), 1, blockSize);
    }
    const std::size_t before = HeapRelease::freeBytes();
    for (std::size_t i = 0; i < blocks; i += 2)
        held[i].reset();
    const std::size_t freed = blocks / 2 * (blockSize + 16); // each block with its header
    const std::size_t grown = HeapRelease::freeBytes() - before;
    EXPECT_GE(grown, freed / 2);
    EXPECT_LE(grown, freed + freed / 4);
}
