/*
 * Draws the table's rows with their own selection shape, handles the delete keys and the context
 * menu, and numbers the visible rows for screen readers. The numbering is a list built on the
 * first question and dropped on each signal that rows or expansion change, with a version count
 * that rises each time. Painting shares one piece of state, the region being repainted, which lets
 * cells outside it be skipped.
 */
#include "ui/table/GridOutlineView.h"

#include "ui/table/GridAccessibility.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

namespace corvint {

GridOutlineView::GridOutlineView(QWidget *parent) : QTreeView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
    connect(this, &QTreeView::expanded, this, &GridOutlineView::announceExpansion);
    connect(this, &QTreeView::collapsed, this, &GridOutlineView::announceExpansion);
}

// The old model's connections are cut first, so that its later signals cannot drop a list made
// from the new one.
void GridOutlineView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &watch : m_modelWatch)
        disconnect(watch);
    m_modelWatch.clear();
    QTreeView::setModel(model);
    shownRowsChanged();
    if (!model)
        return;
    // Before and after each change: a reader may ask in between.
    for (const auto signal : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsInserted,
                              &QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsRemoved})
        m_modelWatch.push_back(connect(model, signal, this, &GridOutlineView::shownRowsChanged));
    for (const auto signal : {&QAbstractItemModel::modelAboutToBeReset, &QAbstractItemModel::modelReset})
        m_modelWatch.push_back(connect(model, signal, this, &GridOutlineView::shownRowsChanged));
    m_modelWatch.push_back(
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &GridOutlineView::shownRowsChanged));
    m_modelWatch.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, &GridOutlineView::shownRowsChanged));
    m_modelWatch.push_back(
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &GridOutlineView::shownRowsChanged));
    m_modelWatch.push_back(
        connect(model, &QAbstractItemModel::layoutChanged, this, &GridOutlineView::shownRowsChanged));
}

void GridOutlineView::shownRowsChanged()
{
    // The version rises even when no list exists, since a reader may hold row numbers from an
    // earlier one.
    ++m_shownVersion;
    if (!m_shownListed)
        return;
    m_shownListed = false;
    // Let go of the memory too: the list is only wanted while a reader asks.
    std::vector<QModelIndex>().swap(m_shown);
    m_shownRowOf = {};
}

// Walks the expanded levels depth first and gives each row the next number. With A open over B and
// C, and D after it, the numbers are A 0, B 1, C 2, D 3; once A is closed, D becomes 1. The stored
// indexes are plain, not persistent, so they hold only until the next change drops the list.
void GridOutlineView::listShownRows() const
{
    if (m_shownListed)
        return;
    // Set before the model is tested, so that having no model also counts as listed, with zero
    // rows.
    m_shownListed = true;
    m_shown.clear();
    m_shownRowOf.clear();
    const QAbstractItemModel *m = model();
    if (!m)
        return;
    const auto walk = [&](const auto &self, const QModelIndex &parent) -> void {
        const int rows = m->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = m->index(r, 0, parent);
            m_shownRowOf.insert(index.internalId(), int(m_shown.size()));
            m_shown.push_back(index);
            if (isExpanded(index))
                self(self, index);
        }
    };
    walk(walk, rootIndex());
}

int GridOutlineView::shownRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model())
        return -1;
    listShownRows();
    // Rows are keyed by the internal id of their first column, so an index in another column is
    // first brought there.
    const auto found = m_shownRowOf.constFind(index.siblingAtColumn(0).internalId());
    return found == m_shownRowOf.cend() ? -1 : *found;
}

int GridOutlineView::shownRowCount() const
{
    listShownRows();
    return int(m_shown.size());
}

QModelIndex GridOutlineView::shownIndex(int row, int column) const
{
    listShownRows();
    if (row < 0 || row >= int(m_shown.size()) || !model() || column < 0 || column >= model()->columnCount())
        return {};
    return m_shown[std::size_t(row)].siblingAtColumn(column);
}

void GridOutlineView::announceExpansion(const QModelIndex &index)
{
    // Must come before shownRow(), which would otherwise answer from the numbering before the row
    // opened or closed. It also runs when no screen reader listens, because the list is stale
    // either way.
    shownRowsChanged();
    if (!GridAccessibility::listening() || !model())
        return;
    const int row = shownRow(index);
    if (row < 0)
        return;
    QAccessible::State changed;
    // Names the state that changed, not its new value, so it is set for closing as well as for
    // opening.
    changed.expanded = true;
    QAccessibleStateChangeEvent event(this, changed);
    // The table's accessible children are the header's sections, then each shown row's cells.
    event.setChild((row + 1) * model()->columnCount());
    GridAccessibility::announce(event);
}

std::unique_ptr<QMenu> GridOutlineView::menuFor(const QPoint &viewportPos) const
{
    if (!m_contextMenu)
        return nullptr;
    // A point below the last row gives an invalid index, which is passed on so that the table can
    // offer a menu for no row.
    return m_contextMenu(indexAt(viewportPos));
}

QModelIndex GridOutlineView::topRow() const
{
    // In whichever column is there: a row showing a single line of pixels is on screen too.
    QModelIndex index;
    const int width = viewport()->width();
    // Probes the top pixel line every 40 pixels until a cell answers; a viewport 100 wide is tried
    // at 0, 40 and 80.
    for (int x = 0; x < width && !index.isValid(); x += 40)
        index = indexAt(QPoint(x, 0));
    return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
}

bool GridOutlineView::isEmphasized() const
{
    return hasFocus() && isActiveWindow();
}

bool GridOutlineView::paintsInto(const QRect &rect) const
{
    return !m_painting || m_painting->intersects(rect);
}

void GridOutlineView::paintEvent(QPaintEvent *event)
{
    const QRegion region = event->region();
    // Points at a local copy, so it must be cleared before this method returns; from then on
    // paintsInto() answers true again.
    m_painting = &region;
    QTreeView::paintEvent(event);
    m_painting = nullptr;
}

void GridOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Only Control alone deletes; the key with any other modifiers, or none, does nothing and goes no further.
    event->accept();
    // Delete on the number pad carries KeypadModifier, which is masked out first.
    // Control+Shift+Delete still fails the comparison.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && m_onDelete)
        m_onDelete();
}

void GridOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even when there is no menu, so that the event does not travel on to a parent
    // widget.
    event->accept();
    if (std::unique_ptr<QMenu> menu = menuFor(event->pos()))
        menu->exec(event->globalPos());
}

void GridOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The fill goes beneath the cells, which are drawn by the base class at the end. It is one
    // pixel short at top and bottom: a 24 pixel row gets a 22 pixel shape, and two selected
    // neighbours stay 2 pixels apart.
    if (selectionModel() && selectionModel()->isSelected(index)) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(isEmphasized() ? 0.17f : 0.1f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 7, 7);
        painter->restore();
    }
    // The style would fill the selection and frame the focus itself: give it nothing to fill with.
    QStyleOptionViewItem plain = option;
    plain.palette.setColor(QPalette::Highlight, Qt::transparent);
    plain.state &= ~QStyle::State_HasFocus;
    QTreeView::drawRow(painter, plain, index);
}

void GridOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // The selection's strength depends on isEmphasized(), so every selected row on screen has to
    // be drawn again, not just the current one.
    viewport()->update();
}

void GridOutlineView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void GridOutlineView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    // The window can lose or gain activation while the focus widget stays the same, and the
    // emphasis changes with it.
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

} // namespace corvint
