#include "platform/HeapRelease.h"

#include <malloc.h>

namespace corvint::HeapRelease {

namespace {

constexpr int kArenas = 2;
constexpr int kMappedFrom = 1024 * 1024;

} // namespace

void limitArenas()
{
    mallopt(M_ARENA_MAX, kArenas);
    // A fixed threshold also stops the allocator raising it, and the trim threshold with it, as large blocks go.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

void giveBack()
{
    malloc_trim(0);
}

} // namespace corvint::HeapRelease
