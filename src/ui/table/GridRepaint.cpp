/*
 * Keeps the view still while a table update edits the model, then repaints as little as it can.
 * begin() notes the scroll anchor and what is on screen and holds back painting; after the edits,
 * keepScrollPosition() puts the anchor row back, refreshShownCells() collects changed cells, and
 * end() takes that list, compares the screen with the earlier picture and repaints the difference.
 * m_precise, decided in begin(), selects this path or a plain repaint of the whole viewport for
 * all later steps.
 */
#include "ui/table/GridRepaint.h"

#include "ui/table/GridHeaderView.h"
#include "ui/table/GridOutlineView.h"

#include <QItemSelectionModel>
#include <QScrollBar>

namespace corvint {

GridRepaint::GridRepaint(GridOutlineView &outline, GridHeaderView &header, GridItemModel &model)
    : m_outline(outline), m_header(header), m_model(model)
{}

void GridRepaint::begin(bool hold)
{
    QScrollBar *bar = m_outline.verticalScrollBar();
    m_atTop = bar->value() <= bar->minimum();
    m_anchorTop = 0;
    // At the top no anchor is kept: the view stays at the top, so rows inserted there come into
    // sight.
    m_anchor = !m_atTop && hold ? scrollAnchor(&m_anchorTop) : nullptr;
    QWidget *viewport = m_outline.viewport();
    // Remembered so that end() restores the earlier setting and does not switch on updates that
    // someone else had switched off.
    m_updates = viewport->updatesEnabled();
    // Asked before updates are held back, because the answer depends on their being enabled.
    m_precise = canRepaintPrecisely();
    m_before = {};
    if (m_precise) {
        m_before = screen();
        m_outline.viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
        m_header.viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    } else {
        viewport->setUpdatesEnabled(false);
    }
}

void GridRepaint::keepScrollPosition()
{
    QScrollBar *bar = m_outline.verticalScrollBar();
    // The order matters: attachment is tested before the parent links are followed. A row inside a
    // closed parent has no rectangle, so its top would give a meaningless shift. The shared
    // pointer keeps a removed anchor alive, so its address cannot belong to a new node.
    if (m_anchor && m_model.isAttached(m_anchor.get()) && isShown(m_anchor.get())) {
        // If the anchor stood at -6 and now stands at 42, rows worth 48 pixels came in above it,
        // and scrolling by 48 puts it back at -6.
        const int moved = m_outline.visualRect(m_model.indexOf(m_anchor.get())).top() - m_anchorTop;
        if (moved != 0)
            bar->setValue(bar->value() + moved);
    } else if (m_atTop) {
        bar->setValue(bar->minimum());
    }
    m_anchor = nullptr;
}

std::vector<GridItemModel::CellRef> GridRepaint::refreshShownCells()
{
    std::vector<GridItemModel::CellRef> changed;
    // The list is wanted only for the precise path; otherwise the whole viewport is repainted and
    // single cells do not matter.
    refreshCells(m_precise ? &changed : nullptr);
    return changed;
}

void GridRepaint::end(const std::vector<GridItemModel::CellRef> &changed)
{
    QWidget *viewport = m_outline.viewport();
    if (!m_precise) {
        viewport->setUpdatesEnabled(m_updates);
        return;
    }
    QWidget *headerViewport = m_header.viewport();
    // Read with updates still held: it lays out what the diff left pending, so no repaint of that is due.
    const Screen after = screen();
    viewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    headerViewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    const QRegion dirty = changedRegion(m_before, after, changed);
    if (!dirty.isEmpty())
        viewport->update(dirty);
    // The header is repainted only if its size, the horizontal scroll or a section's place or
    // width differs, which a change of rows alone does not cause.
    if (m_before.header != after.header || m_before.horizontal != after.horizontal || m_before.columns != after.columns)
        headerViewport->update();
    m_before = {};
}

// True when all ancestors are expanded. The node's own expansion does not count, and the row may
// still be scrolled out of sight.
bool GridRepaint::isShown(const GridNode *node) const
{
    for (const GridNode *up = node->modelParent; up; up = up->modelParent) {
        if (!m_outline.isExpanded(m_model.indexOf(up)))
            return false;
    }
    return true;
}

// Picks the row at the viewport's top left corner. Its top is often negative, as the row may be
// partly scrolled away.
GridNode::Ptr GridRepaint::scrollAnchor(int *top) const
{
    const QModelIndex index = m_outline.indexAt(QPoint(1, 1));
    if (!index.isValid())
        return nullptr;
    GridNode::Ptr anchor = m_model.nodePtr(index);
    *top = m_outline.visualRect(index).top();
    return anchor;
}

bool GridRepaint::canRepaintPrecisely() const
{
    // setUpdatesEnabled(true) repaints the whole viewport, every tick. A viewport without child widgets is changed
    // by nothing but the attribute, so setting the attribute alone holds back the view's own repaints, and the update
    // repaints just what it changed, found by comparing the rows on screen before and after. The header hears of the
    // rows too, and repaints itself whole, though none of its sections changed.
    const QWidget *viewport = m_outline.viewport();
    const QWidget *headerViewport = m_header.viewport();
    const auto childless = [](const QWidget *w) {
        return w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
    };
    return viewport->updatesEnabled() && m_outline.isVisible() && headerViewport->updatesEnabled() &&
           childless(viewport) && childless(headerViewport);
}

void GridRepaint::refreshCells(std::vector<GridItemModel::CellRef> *changed)
{
    // A hidden outline asks the page for nothing, so the changed list stays empty.
    if (!m_outline.isVisible())
        return;
    std::vector<int> shown;
    for (int c = 0; c < m_model.columnCount(); ++c) {
        if (!m_outline.isColumnHidden(c))
            shown.push_back(c);
    }
    std::vector<const GridNode *> rows;
    const int height = m_outline.viewport()->height();
    // Goes down from the top row and stops at the first row that starts at or below the viewport's
    // bottom. At height 100 with 24 pixel rows, the tops 0, 24, 48, 72 and 96 are taken, the last
    // one only partly visible, and 120 ends the walk.
    for (QModelIndex index = m_outline.topRow(); index.isValid(); index = m_outline.indexBelow(index)) {
        if (m_outline.visualRect(index).top() >= height)
            break;
        rows.push_back(GridItemModel::node(index));
    }
    m_model.refreshCells(rows, shown, changed);
}

GridRepaint::Screen GridRepaint::screen() const
{
    Screen shown;
    const QWidget *viewport = m_outline.viewport();
    shown.size = viewport->size();
    shown.header = m_header.viewport()->size();
    shown.vertical = m_outline.verticalScrollBar()->value();
    shown.horizontal = m_outline.horizontalScrollBar()->value();
    shown.columns.reserve(std::size_t(m_model.columnCount()));
    for (int c = 0; c < m_model.columnCount(); ++c) {
        // A hidden section is recorded as -1, -1, so hiding or showing a column makes the two
        // pictures differ.
        if (m_header.isSectionHidden(c))
            shown.columns.emplace_back(-1, -1);
        else
            shown.columns.emplace_back(m_header.sectionViewportPosition(c), m_header.sectionSize(c));
    }
    const QItemSelectionModel *selection = m_outline.selectionModel();
    const QModelIndex current = m_outline.currentIndex();
    const int height = shown.size.height();
    QModelIndex index = m_outline.topRow();
    // Rows exist but none was found at the top, so the picture stays marked as not known and
    // changedRegion() falls back to the whole viewport. An empty model is a known picture with no
    // rows.
    if (!index.isValid() && m_model.rowCount() > 0)
        return shown;
    for (; index.isValid(); index = m_outline.indexBelow(index)) {
        const QRect rect = m_outline.visualRect(index);
        if (rect.top() >= height)
            break;
        const GridNode *n = GridItemModel::node(index);
        ShownRow row;
        row.node = n;
        row.top = rect.top();
        row.height = rect.height();
        // Packs what changes a row's look into bits: expanded 1, has children 2, selected 4,
        // current 8, then one bit a level for the tree lines. A selected leaf that is the last
        // child of a top-level row with a sibling below has 4 + 32 = 36.
        std::uint64_t state = 0;
        state |= std::uint64_t(m_outline.isExpanded(index)) << 0;
        state |= std::uint64_t(!n->children.empty()) << 1;
        state |= std::uint64_t(selection && selection->isSelected(index)) << 2;
        state |= std::uint64_t(current.isValid() && GridItemModel::node(current) == n) << 3;
        // Whether the node and each of its ancestors has a sibling below: the tree lines a style may draw.
        int level = 4;
        // Stops at bit 63, because shifting a 64-bit value by 64 is undefined; that leaves room
        // for 60 levels.
        for (const GridNode *up = n; up && level < 64; up = up->modelParent, ++level) {
            const bool below = up->modelRow + 1 < int(m_model.childrenOf(up->modelParent).size());
            state |= std::uint64_t(below) << level;
        }
        row.state = state;
        shown.rows.push_back(row);
    }
    shown.known = true;
    return shown;
}

QRegion GridRepaint::changedRegion(const Screen &before, const Screen &after,
                                   const std::vector<GridItemModel::CellRef> &cells) const
{
    const QRect all(QPoint(0, 0), after.size);
    // Scrolling, resizing or a column change moves nearly everything, so comparing rows is of no
    // use then.
    if (!before.known || !after.known || before.size != after.size || before.vertical != after.vertical ||
        before.horizontal != after.horizontal || before.columns != after.columns)
        return all;
    QRegion dirty;
    const auto band = [&](const ShownRow &row) { return QRect(0, row.top, all.width(), row.height); };
    // Rows are in order of their tops on both sides: a row is kept when the same row, in the same state, stands at
    // the same place before and after.
    std::size_t b = 0;
    std::vector<char> kept(after.rows.size(), 0);
    std::vector<char> keptBefore(before.rows.size(), 0);
    for (std::size_t a = 0; a < after.rows.size(); ++a) {
        // b only moves forward, so both lists are passed once.
        while (b < before.rows.size() && before.rows[b].top < after.rows[a].top)
            ++b;
        if (b < before.rows.size() && before.rows[b] == after.rows[a]) {
            kept[a] = 1;
            keptBefore[b] = 1;
        }
    }
    for (std::size_t a = 0; a < after.rows.size(); ++a) {
        if (!kept[a])
            dirty += band(after.rows[a]);
    }
    // Old places need repainting too. With A at 0, B at 24 and C at 48, removing B puts C at 24:
    // the new C dirties 24 to 47, and the old C dirties 48 to 71, where its picture would
    // otherwise remain.
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        if (!keptBefore[i])
            dirty += band(before.rows[i]);
    }
    for (const GridItemModel::CellRef &cell : cells) {
        // Measured after the update, so the cell is marked where it stands now; a cell without a
        // rectangle adds nothing.
        const QRect rect = m_outline.visualRect(m_model.indexOf(cell.node, cell.column));
        if (rect.isValid())
            dirty += rect;
    }
    return dirty & all;
}

} // namespace corvint
