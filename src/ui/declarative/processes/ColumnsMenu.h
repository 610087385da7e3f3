#pragma once

#include "ui/declarative/processes/Metric.h"

#include <optional>
#include <vector>

class QMenu;

namespace corvint {

class ProcessesStore;

// The context menu of a section card's header: one checkable item per metric, showing or hiding its column.
struct ColumnsMenu {
    ProcessesStore *store = nullptr;

    // The menu, which the caller owns.
    QMenu *build() const;

    // The columns after turning one on: every shown one and this one, in canonical order.
    static std::vector<Metric> turnedOn(const std::vector<Metric> &columns, Metric metric);
    // The columns after turning one off; none when that would leave no column.
    static std::optional<std::vector<Metric>> turnedOff(const std::vector<Metric> &columns, Metric metric);
};

} // namespace corvint
