#pragma once

#include "core/ProcSample.h"
#include "core/ProcessGroup.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace corvint {

// What the Process menu asks of the Processes page: its selected rows (groups or members) and the actions on them.
class ProcessesPageSelection {
public:
    virtual ~ProcessesPageSelection() = default;
    virtual std::size_t selectedRowCount() const = 0;
    // The group when exactly one row is selected and it is a group row.
    virtual std::optional<ProcessGroup> selectedGroup() const = 0;
    // False for an empty selection.
    virtual bool selectionAllSuspended() const = 0;
    virtual bool selectionAllEfficient() const = 0;
    virtual void endTask() = 0;
    virtual void forceQuitSelected() = 0;
    virtual void toggleEfficiency() = 0;
    virtual void suspendSelected() = 0;
};

// What the Process menu asks of the All Processes page: its selected processes and the actions on them.
class DetailsPageSelection {
public:
    virtual ~DetailsPageSelection() = default;
    virtual std::vector<ProcSample> selectedProcesses() const = 0;
    // False for an empty selection.
    virtual bool selectionAllSuspended() const = 0;
    virtual bool selectionAllEfficient() const = 0;
    // force none: the model forces only a process it already asked to end.
    virtual void endSelected(bool tree, std::optional<bool> force) = 0;
    virtual void toggleEfficiency() = 0;
    virtual void suspendSelected() = 0;
};

} // namespace corvint
