#pragma once

#include "proc/FsRoot.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvint {

// Facts of one process that the properties window asks for when it opens, on the main thread.
namespace ProcessDetails {

// The argument vector, the program first; none when it cannot be read.
std::optional<QStringList> arguments(std::int32_t pid, const FsRoot &root = FsRoot());

// How many files and sockets the process holds open; none when the kernel gives no list (another user's process,
// a process that has ended) or the list is empty.
std::optional<int> openFileCount(std::int32_t pid, const FsRoot &root = FsRoot());

} // namespace ProcessDetails

} // namespace corvint
