#pragma once

#include "ui/table/GridItemModel.h"
#include "ui/table/GridNode.h"

#include <QRegion>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

namespace corvint {

class GridHeaderView;
class GridOutlineView;

// What the views show through one update of the model. Before the changes it notes the row at the top of the
// viewport and, where it can, holds back the views' own repaints and notes the rows on screen; after them it puts
// that row back where it was, reads the cells on screen again and repaints only the rows and cells that changed.
// Made with the views and gone with them.
class GridRepaint {
public:
    GridRepaint(GridOutlineView &outline, GridHeaderView &header, GridItemModel &model);

    // Before the model changes; while the order holds the row at the top of the viewport stays where it is.
    void begin(bool hold);
    // After the model changed: the scroll position kept, then the cells on screen read again, those that changed
    // collected when they are to be repainted precisely.
    void keepScrollPosition();
    std::vector<GridItemModel::CellRef> refreshShownCells();
    // The repaint of what changed, or of everything when the views' repaints were not held.
    void end(const std::vector<GridItemModel::CellRef> &changed);

private:
    // The rows on screen and their shown columns asked of the page again; those that changed are listed when asked.
    void refreshCells(std::vector<GridItemModel::CellRef> *changed = nullptr);

    // What the viewport shows, as far as an update can change it: its geometry and each row on screen.
    struct ShownRow {
        const GridNode *node = nullptr;
        int top = 0;
        int height = 0;
        // Expansion, disclosure, selection, current row and the tree lines' sibling marks.
        std::uint64_t state = 0;
        friend bool operator==(const ShownRow &, const ShownRow &) = default;
    };
    struct Screen {
        // False when the rows on screen could not be read: then everything is repainted.
        bool known = false;
        QSize size;
        QSize header;
        int vertical = 0;
        int horizontal = 0;
        // Each column's left edge and width, or -1 when hidden.
        std::vector<std::pair<int, int>> columns;
        std::vector<ShownRow> rows;
    };
    Screen screen() const;
    // The part of the viewport that must be painted again to go from `before` to `after` with these cells changed.
    QRegion changedRegion(const Screen &before, const Screen &after,
                          const std::vector<GridItemModel::CellRef> &cells) const;

    // The row under the viewport's top left corner, and its top.
    GridNode::Ptr scrollAnchor(int *top) const;
    // Whether the update may hold back the views' own repaints and repaint only the rows and cells that changed.
    bool canRepaintPrecisely() const;
    // Every ancestor is expanded.
    bool isShown(const GridNode *node) const;

    GridOutlineView &m_outline;
    GridHeaderView &m_header;
    GridItemModel &m_model;
    // What begin() found.
    bool m_atTop = false;
    bool m_precise = false;
    bool m_updates = true;
    GridNode::Ptr m_anchor;
    int m_anchorTop = 0;
    Screen m_before;
};

} // namespace corvint
