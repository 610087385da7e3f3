#include "proc/HeapRelease.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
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

// Allocates and touches a block of `bytes`, frees it, and gives the heap's figures while it was held and after.
std::pair<struct mallinfo2, struct mallinfo2> heldAndFreed(std::size_t bytes)
{
    auto *block = static_cast<char *>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory"); // the block is used: not folded away with its free
    const struct mallinfo2 held = mallinfo2();
    std::free(block);
    return {held, mallinfo2()};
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

// A tick's tables are freed and taken again each tick: one at the top of the heap stays there, not handed back to the
// system and faulted in again, until the heap is given back. A burst's blocks of a megabyte and more still go back
// the moment they are freed.
TEST(HeapRelease, aFreedBlockStaysAtTheHeapTopUntilGivenBackWhileLargeOnesGoAtOnce)
{
    HeapRelease::limitArenas();
    HeapRelease::giveBack();
    constexpr std::size_t table = 900 * 1024;
    const auto [tableHeld, tableFreed] = heldAndFreed(table);
    EXPECT_EQ(tableHeld.hblks, tableFreed.hblks) << "a table below a megabyte comes from the heap";
    EXPECT_GE(tableFreed.keepcost, table);
    HeapRelease::giveBack();
    EXPECT_LT(mallinfo2().keepcost, 128 * 1024);

    const std::size_t topBefore = mallinfo2().keepcost;
    const auto [burstHeld, burstFreed] = heldAndFreed(4 * 1024 * 1024);
    EXPECT_EQ(burstHeld.hblks, burstFreed.hblks + 1);
    EXPECT_GE(burstHeld.hblkhd - burstFreed.hblkhd, 4 * 1024 * 1024);
    EXPECT_EQ(burstFreed.keepcost, topBefore);
}
