#include "ui/table/GridAccessibleTable.h"

#include "ui/table/GridOutlineView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace corvint {

namespace {

QAccessibleInterface *tableOf(GridOutlineView *view)
{
    return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QRect onScreen(GridOutlineView *view, QRect rect, QWidget *within)
{
    if (rect.isEmpty() || !view->isVisible())
        return {};
    rect.translate(within->mapTo(view, QPoint(0, 0)));
    return rect.translated(view->mapToGlobal(QPoint(0, 0)));
}

// A leaf of the table's tree, made on demand: no object of its own, no children, the table its parent.
class TableLeaf : public QAccessibleInterface {
public:
    explicit TableLeaf(GridOutlineView *view) : m_view(view) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return tableOf(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

protected:
    QPointer<GridOutlineView> m_view;
};

// One column's section of the header.
class SectionCell final : public TableLeaf {
public:
    SectionCell(GridOutlineView *view, int column) : TableLeaf(view), m_column(column) {}

    bool isValid() const override { return m_view && m_view->model() && m_column < m_view->model()->columnCount(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_view->model()->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QHeaderView *header = m_view->header();
        const QRect section(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                            header->height());
        return onScreen(m_view, section, header->viewport());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid() || m_view->header()->isSectionHidden(m_column))
            state.invisible = true;
        return state;
    }

private:
    const int m_column;
};

// One cell of a shown row. It answers the model's accessible text; the first column carries the row's disclosure.
class RowCell final : public TableLeaf, public QAccessibleTableCellInterface {
public:
    RowCell(GridOutlineView *view, const QModelIndex &index) : TableLeaf(view), m_index(index) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        return isValid() ? onScreen(m_view, m_view->visualRect(m_index), m_view->viewport()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (rect().isEmpty() || !m_view->viewport()->rect().intersects(m_view->visualRect(m_index)))
            state.invisible = true;
        const QItemSelectionModel *selection = m_view->selectionModel();
        if (selection && selection->isSelected(m_index))
            state.selected = true;
        if (selection && selection->currentIndex().siblingAtColumn(0) == QModelIndex(m_index).siblingAtColumn(0))
            state.focused = true;
        if (m_index.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
            state.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
        }
        if (m_index.column() == 0 && m_view->model()->hasChildren(m_index)) {
            state.expandable = true;
            state.expanded = m_view->isExpanded(m_index);
        }
        return state;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        QAccessibleInterface *table = tableOf(m_view);
        QAccessibleInterface *section = table && isValid() ? table->child(m_index.column()) : nullptr;
        return section ? QList<QAccessibleInterface *>{section} : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return isValid() ? m_index.column() : -1; }
    int rowIndex() const override { return isValid() ? m_view->shownRow(m_index) : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return tableOf(m_view); }

    const QPersistentModelIndex &index() const { return m_index; }

private:
    const QPersistentModelIndex m_index;
};

QAccessibleInterface *make(const QString &key, QObject *object)
{
    if (key != QLatin1String("corvint::GridOutlineView"))
        return nullptr;
    auto *view = qobject_cast<GridOutlineView *>(object);
    return view ? new GridAccessibleTable(view) : nullptr;
}

void drop(QHash<int, QAccessible::Id> &made)
{
    for (const QAccessible::Id id : std::as_const(made))
        QAccessible::deleteAccessibleInterface(id);
    made.clear();
}

} // namespace

GridAccessibleTable::GridAccessibleTable(GridOutlineView *view) : QAccessibleWidget(view, QAccessible::Tree)
{}

GridAccessibleTable::~GridAccessibleTable()
{
    drop(m_cells);
    drop(m_sections);
}

void GridAccessibleTable::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(make);
        return true;
    }();
    (void)installed;
}

GridOutlineView *GridAccessibleTable::view() const
{
    return static_cast<GridOutlineView *>(widget());
}

void *GridAccessibleTable::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessibleTable::columnCount() const
{
    return view()->model() ? view()->model()->columnCount() : 0;
}

int GridAccessibleTable::rowCount() const
{
    return view()->shownRowCount();
}

int GridAccessibleTable::childCount() const
{
    return columnCount() > 0 ? (rowCount() + 1) * columnCount() : 0;
}

void GridAccessibleTable::dropStaleCells() const
{
    if (m_cellsFor == view()->shownRowsVersion())
        return;
    drop(m_cells);
    m_cellsFor = view()->shownRowsVersion();
}

QAccessibleInterface *GridAccessibleTable::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    if (index < columns) {
        if (const auto found = m_sections.constFind(index); found != m_sections.cend())
            return QAccessible::accessibleInterface(*found);
        auto *section = new SectionCell(view(), index);
        m_sections.insert(index, QAccessible::registerAccessibleInterface(section));
        return section;
    }
    dropStaleCells();
    if (const auto found = m_cells.constFind(index); found != m_cells.cend())
        return QAccessible::accessibleInterface(*found);
    const QModelIndex at = view()->shownIndex(index / columns - 1, index % columns);
    if (!at.isValid())
        return nullptr;
    auto *cell = new RowCell(view(), at);
    m_cells.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int GridAccessibleTable::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || child->parent() != this)
        return -1;
    if (child->role() == QAccessible::ColumnHeader) {
        const auto found = std::find_if(m_sections.cbegin(), m_sections.cend(), [&](QAccessible::Id id) {
            return QAccessible::accessibleInterface(id) == child;
        });
        return found == m_sections.cend() ? -1 : found.key();
    }
    const auto *cell = static_cast<const RowCell *>(child);
    const int row = view()->shownRow(cell->index());
    return row < 0 ? -1 : (row + 1) * columnCount() + cell->index().column();
}

QAccessibleInterface *GridAccessibleTable::childAt(int x, int y) const
{
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    const int row = view()->shownRow(index);
    return row < 0 ? nullptr : child((row + 1) * columnCount() + index.column());
}

QAccessibleInterface *GridAccessibleTable::focusChild() const
{
    const QModelIndex current = view()->selectionModel() ? view()->selectionModel()->currentIndex() : QModelIndex();
    const int row = view()->shownRow(current);
    return row < 0 ? nullptr : child((row + 1) * columnCount() + current.column());
}

QString GridAccessibleTable::text(QAccessible::Text t) const
{
    return t == QAccessible::Description ? view()->accessibleDescription() : view()->accessibleName();
}

QAccessibleInterface *GridAccessibleTable::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount())
        return nullptr;
    return child((row + 1) * columnCount() + column);
}

QList<int> GridAccessibleTable::selectedRows() const
{
    QList<int> rows;
    if (!view()->selectionModel())
        return rows;
    for (const QModelIndex &index : view()->selectionModel()->selectedRows()) {
        const int row = view()->shownRow(index);
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int GridAccessibleTable::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<QAccessibleInterface *> GridAccessibleTable::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column) {
            if (QAccessibleInterface *cell = cellAt(row, column))
                cells.append(cell);
        }
    }
    return cells;
}

int GridAccessibleTable::selectedCellCount() const
{
    return selectedRowCount() * columnCount();
}

QString GridAccessibleTable::columnDescription(int column) const
{
    return view()->model() ? view()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                           : QString();
}

bool GridAccessibleTable::isRowSelected(int row) const
{
    const QModelIndex index = view()->shownIndex(row);
    return index.isValid() && view()->selectionModel() &&
           view()->selectionModel()->isRowSelected(index.row(), index.parent());
}

bool GridAccessibleTable::selectRow(int row)
{
    const QModelIndex index = view()->shownIndex(row);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable) || !view()->selectionModel())
        return false;
    view()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool GridAccessibleTable::unselectRow(int row)
{
    const QModelIndex index = view()->shownIndex(row);
    if (!index.isValid() || !view()->selectionModel())
        return false;
    view()->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void GridAccessibleTable::modelChange(QAccessibleTableModelChangeEvent *)
{
    // The view counts its own changes; cells of rows that moved go at the next question.
}

} // namespace corvint
