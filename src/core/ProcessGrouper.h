#pragma once

#include "core/ProcSample.h"
#include "core/ProcessGroup.h"
#include "platform/AppInfo.h"

#include <vector>

namespace corvint {

// Turns one snapshot's flat process table into the rows of the process list: each app with every process that
// belongs to it, every other process with the processes it is responsible for, copies of one program folded.
namespace ProcessGrouper {

// Ordered by leader pid. Groups without an app that share section, user and leader process name are folded into
// the one with the lowest leader pid, whose id becomes "same:<section>:<uid>:<name>". A process belongs to an app
// through the app's own pid, its responsible process, its parent chain (at most 12 ancestors, stopping at pid 1 and at
// a parent not sampled) or the app's install folder.
std::vector<ProcessGroup> group(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps);

// Display order of members: by lowercased display title (canonically equivalent titles equal, others by code
// point of their composed form, independent of the locale), then by pid.
std::vector<ProcSample> byTitle(std::vector<ProcSample> samples);

} // namespace ProcessGrouper

} // namespace corvint
