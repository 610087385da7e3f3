#pragma once

#include "proc/FsRoot.h"

#include <QtGlobal>
#include <vector>

// The nice value of a process. Linux keeps it per thread, so a process's priority is that of every one of its
// threads.
namespace corvint::ProcessPriority {

// The ids of the process's threads (its own pid first when listed), from /proc/<pid>/task; empty once it has gone.
std::vector<qint32> threadIds(qint32 pid, const FsRoot &root = FsRoot());

// Gives every thread of the process the nice value. 0, or the error number of the first refusal: ESRCH when the
// process has gone, EACCES when raising the priority needs privilege, EPERM for another user's process. Pids below
// 2 are refused with EINVAL (0 would name this very process).
int setNice(qint32 pid, int nice, const FsRoot &root = FsRoot());

} // namespace corvint::ProcessPriority
