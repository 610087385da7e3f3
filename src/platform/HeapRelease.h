#pragma once

// The C library's heap: how many arenas its threads share and when freed memory goes back to the system. Without
// this, memory freed after a burst of processes stays with the process: small blocks in each thread's own arena, and
// large buffers below a threshold that the allocator raises each time one is freed.
namespace corvint::HeapRelease {

// At most two arenas for every thread, and buffers of a megabyte or more mapped on their own so freeing one gives it
// back at once. Call first thing in main(), before any thread starts.
void limitArenas();

// Gives the free pages of every arena back to the system.
void giveBack();

} // namespace corvint::HeapRelease
