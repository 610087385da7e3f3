#pragma once

#include "core/ProcSample.h"
#include "core/ProcStatus.h"
#include "ui/table/GridCell.h"
#include "ui/table/SortKey.h"

#include <QPixmap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The cells of process tables.
namespace corvint::ProcessCells {

// Whose figure the system withholds, which says why.
enum class Withheld { system, otherUser, ownProcess };
// The cell of a figure the system withholds: a dimmed dash, with a tooltip saying why.
const GridCell &dash(Withheld why = Withheld::system);
// Why the system withholds this process's figures.
Withheld withheld(const ProcSample &process);

// The name cell: the title, isolated from what the cell draws beside it, with the app's icon, else the process's
// bundle icon, else its symbol; the friendly description as tooltip.
GridCell name(const QString &title, const ProcSample &sample, const std::optional<QPixmap> &appIcon);
// The Status column: the status first; Efficiency Mode counts only for a running process.
GridCell status(ProcStatus status, bool efficiency);
// Adds the status mark to a name cell, changing only the fields it sets; a mark drawn as a symbol alone is said in
// the cell's accessible note.
void badge(ProcStatus status, bool efficiency, GridCell &cell);
// Adds words to the cell's accessible note, after what it says already.
void addNote(GridCell &cell, const QString &words);
// The note that tells a process's row apart from rows of the same name.
QString pidNote(std::int32_t pid);

// Shares of the processor or GPU (1 = 100 %): the meter is twice the share.
GridCell cpu(double share);
GridCell gpu(double share);
// Bytes per second; the dash, with the reason that fits the process, when the system didn't report its rate.
GridCell disk(double rate, const ProcSample &process);
GridCell net(double rate);
GridCell power(double energyImpact);
// Against a quarter of the machine's memory (total 0 counts as 1): the meter runs past 1 for a process over it, and
// the text turns bold from 0.6.
GridCell memory(std::uint64_t bytes, std::uint64_t total);

// Where name() takes a process's icon from; the default is Icons::forProcess. For tests; an empty function
// restores the default.
using ProcessIconLookup = std::function<std::optional<QPixmap>(const ProcSample &)>;
void setProcessIconLookup(ProcessIconLookup lookup);

} // namespace corvint::ProcessCells
