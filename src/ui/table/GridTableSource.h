#pragma once

#include "ui/table/GridCell.h"
#include "ui/table/GridNode.h"
#include "ui/table/SortKey.h"

#include <QString>

#include <memory>
#include <optional>

class QMenu;

namespace corvint {

// What an outline table asks of the page that shows it: each cell, each row's key for the sort column, the menu
// for the selected rows and the text that typing a row's first letters matches. The page implements it and hands itself
// to its table with GridTableController::setSource(); a table without a source shows empty cells, sorts by id and has
// no row menu.
class GridTableSource {
public:
    virtual GridCell cell(const GridNode &node, const QString &column) const = 0;
    virtual SortKey sortKey(const GridNode &node, const QString &column) const = 0;
    // The row menu for these rows, shown once and then deleted; none where the page offers none.
    virtual std::unique_ptr<QMenu> menu(const GridNode::List &nodes) = 0;
    // What typing in the table matches a row by; none for a row typing skips, which every row is by default.
    virtual std::optional<QString> typeSelectText(const GridNode &) const { return std::nullopt; }

protected:
    ~GridTableSource() = default;
};

} // namespace corvint
