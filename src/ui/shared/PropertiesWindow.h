#pragma once

#include "core/ProcSample.h"
#include "ui/shared/PropertiesView.h"

#include <cstddef>

class QWidget;

// The properties windows of processes: at most one per process, a snapshot of the sample it was opened with.
// Main thread only.
namespace corvint::PropertiesWindow {

// Raises the window of this process when one is open, else opens one. A process is its pid and start time, so a
// later process that reuses a pid gets a window of its own.
void show(const ProcSample &process);
void show(const ProcSample &process, const PropertiesView::Environment &environment);

// The open window of that process, or none.
QWidget *window(const ProcSample &process);
std::size_t openCount();

} // namespace corvint::PropertiesWindow
