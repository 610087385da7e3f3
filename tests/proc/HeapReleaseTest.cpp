#include "proc/HeapRelease.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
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

// Allocates and touches a block of `bytes` that ends where the main heap's free top begins (or is mapped), frees it,
// and gives the heap's figures while it was held and after. Blocks that land in holes earlier tests left are held
// until then, so the one freed always meets the top.
std::pair<struct mallinfo2, struct mallinfo2> heldAndFreed(std::size_t bytes)
{
    std::vector<std::unique_ptr<char[]>> fillers;
    for (;;) {
        std::unique_ptr<char[]> block(new char[bytes]);
        std::memset(block.get(), 1, bytes);
        asm volatile("" : : "r"(block.get()) : "memory"); // used: not folded away with its delete
        const struct mallinfo2 held = mallinfo2();
        const auto topStart = reinterpret_cast<std::uintptr_t>(sbrk(0)) - held.keepcost;
        const auto end = reinterpret_cast<std::uintptr_t>(block.get()) + bytes;
        const bool mapped = bytes >= 1024 * 1024;
        if (mapped || (topStart >= end && topStart - end <= 32)) {
            block.reset();
            return {held, mallinfo2()};
        }
        fillers.push_back(std::move(block));
    }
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

// A tick's buffers are freed and taken again each tick: one at the top of the heap stays there, not handed back to
// the system and faulted in again, until the heap is given back. The tables of thousands of processes go back when
// freed, so the heap holds no more than that between ticks, and a burst's blocks of a megabyte and more are mapped
// and go back the moment they are freed.
TEST(HeapRelease, aFreedBlockStaysAtTheHeapTopUntilGivenBackUnlessItIsLarge)
{
    HeapRelease::limitArenas();
    constexpr std::size_t kB = 1024;
    const struct {
        std::size_t bytes;
        bool mapped;
        bool kept;
    } cases[] = {{256 * kB, false, true}, {768 * kB, false, false}, {4096 * kB, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes / kB);
        HeapRelease::giveBack();
        const std::size_t topBefore = mallinfo2().keepcost;
        ASSERT_LT(topBefore, 128 * kB);
        const auto [held, freed] = heldAndFreed(c.bytes);
        EXPECT_EQ(held.hblks, freed.hblks + (c.mapped ? 1 : 0));
        if (c.mapped) {
            EXPECT_GE(held.hblkhd - freed.hblkhd, c.bytes);
        }
        if (c.kept) {
            EXPECT_GE(freed.keepcost, c.bytes);
        } else {
            EXPECT_LE(freed.keepcost, std::max(topBefore, 256 * kB));
        }
    }
    HeapRelease::giveBack();
    EXPECT_LT(mallinfo2().keepcost, 128 * kB);
}
