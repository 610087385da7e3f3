#pragma once

#include <cstddef>

// The C library's heap: how many arenas its threads share and when freed memory goes back to the system. Without
// this, memory freed after a burst of processes stays with the process: small blocks in each thread's own arena, and
// large buffers below a threshold that the allocator raises each time one is freed. The app and the stand-in programs
// share it.
namespace corvint::HeapRelease {

// Blocks of `bytes` or more are mapped on their own, so freeing one gives it back at once. A fixed threshold also stops
// the allocator raising it, and the trim threshold with it, as large blocks go.
void mapBlocksFrom(std::size_t bytes);

// At most two arenas for every thread, blocks of a megabyte or more mapped on their own, and up to half a megabyte free
// at the top of an arena kept for the next allocation rather than given back when freed (giveBack() returns the main
// arena's). Call first thing in main(), before any thread starts.
void limitArenas();

// Gives the free pages of every arena back to the system.
void giveBack();

// Bytes free inside every arena, resident or not: what the heap holds beyond its blocks in use.
std::size_t freeBytes();

} // namespace corvint::HeapRelease
