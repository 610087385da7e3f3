#include "proc/HeapRelease.h"

#include <malloc.h>

namespace corvint::HeapRelease {

namespace {

constexpr int kArenas = 2;
constexpr std::size_t kMappedFrom = 1024 * 1024;
// A tick's buffers and tables at a few hundred processes (the painter's alone takes some 200 kB a frame) freed at the
// top of an arena stay there for the next tick instead of going back and faulting in again every tick. At thousands
// of processes the tables outgrow it and go back as before: each arena holds at most this much more between ticks.
constexpr std::size_t kTrimmedFrom = 512 * 1024;

} // namespace

void mapBlocksFrom(std::size_t bytes)
{
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

void limitArenas()
{
    mallopt(M_ARENA_MAX, kArenas);
    mapBlocksFrom(kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimmedFrom));
}

void giveBack()
{
    malloc_trim(0);
}

std::size_t freeBytes()
{
    // fordblks already holds the fast bins' chunks, which fsmblks counts again on its own.
    return mallinfo2().fordblks;
}

} // namespace corvint::HeapRelease
