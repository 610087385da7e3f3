#pragma once

#include "core/GroupFigure.h"
#include "core/ProcSample.h"
#include "core/ProcessGroup.h"
#include "platform/AppInfo.h"

#include <cstdint>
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

// What the last grouping of a table drafted, kept for the next one: a process placed as it was (the same pid, start,
// parent, responsible process, owner, name and path), whose parent chain and responsible process are too, among the
// same apps keeps the process it links to and the install folder it was placed by, and a row of the same members keeps
// their order; rows are gathered again from the links. A table laid out as the last one
// throughout (the same processes in the same order, the same apps with the same install folders) keeps every row
// whole; only the figures are taken anew from the table given. Empty until the first call. One memo may serve
// group(), top() and appCount() of the same tables.
struct Memo {
    struct Carried;
    std::shared_ptr<Carried> carried;
    // Calls that kept every row, for measurement.
    std::uint64_t reused = 0;
};

// group(), drafting with what `memo` holds and leaving this table's rows there. Gives exactly what group() gives.
std::vector<ProcessGroup> group(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps, Memo &memo);

// top(), drafting with what `memo` holds and leaving this table's rows there. Gives exactly what top() gives.
std::vector<ProcessGroup> top(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps,
                              GroupFigure figure, int count, Memo &memo);

// How many groups of group() are in the apps section, none built.
std::size_t appCount(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps);
std::size_t appCount(const std::vector<ProcSample> &samples, const std::vector<AppInfo> &apps, Memo &memo);

// Display order of members: by lowercased display title (canonically equivalent titles equal, others by code
// point of their composed form, independent of the locale), then by pid.
std::vector<ProcSample> byTitle(std::vector<ProcSample> samples);

} // namespace ProcessGrouper

} // namespace corvint
