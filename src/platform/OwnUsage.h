#pragma once

#include "proc/FsRoot.h"

#include <cstdint>

namespace corvint {

// This program's own use of the machine: every thread of it, none of the programs it starts.
namespace OwnUsage {

// User plus system processor time so far, in seconds.
double processorSeconds();

// Anonymous resident memory plus swap (RssAnon + VmSwap of /proc/self/status), in bytes; 0 when unreadable.
std::uint64_t footprint(const FsRoot &root = FsRoot());

} // namespace OwnUsage

} // namespace corvint
