#pragma once

#include "core/GroupFigure.h"
#include "core/ProcSample.h"
#include "core/ProcessGroup.h"
#include "platform/AppInfo.h"

#include <memory>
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

// The groups of group() whose figure is above 0 (NaN is not) and whose leader is not pid 0, largest figure first,
// equal figures in group()'s order, at most `count`: each built exactly as group() builds it, and only those built,
// so a list of the few using the most costs a small part of the whole grouping.
std::vector<ProcessGroup> top(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                              GroupFigure figure, int count);

// What top() drafted for one table of processes and apps, kept for the next call: a table laid out alike (the same
// processes in the same order with the same parents, responsible processes, owners, names and paths, and the same
// apps with the same install folders) puts every process in the same row, so its rows are not drafted again; only
// their figures are summed anew from the table given. Empty until the first call.
struct TopMemo {
    struct Drafted;
    std::shared_ptr<Drafted> drafted;
    // Calls that took the rows from the memo, for measurement.
    std::uint64_t reused = 0;
};

// top(), taking the rows from `memo` when the table is laid out as the memo's, and leaving this table's rows there
// otherwise. Gives exactly what top() gives.
std::vector<ProcessGroup> top(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                              GroupFigure figure, int count, TopMemo &memo);

// How many groups of group() are in the apps section, none built.
std::size_t appCount(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps);

// Display order of members: by lowercased display title (canonically equivalent titles equal, others by code
// point of their composed form, independent of the locale), then by pid.
std::vector<ProcSample> byTitle(std::vector<ProcSample> samples);

} // namespace ProcessGrouper

} // namespace corvint
