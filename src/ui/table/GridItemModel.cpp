/*
 * Presents a tree of nodes to Qt's item views and caches what their cells show. An index carries a
 * bare node pointer, and each node records its parent and row, so going from node to index needs
 * no search; every change of structure must rewrite these links before the views are told it is
 * finished. Cell contents come from a callback and are stamped with a generation number.
 * beginGeneration makes the cached cells stale, then refreshCells asks again for those already
 * filled and announces the ones that differ, while cell() fetches the rest when they are needed.
 */
#include "ui/table/GridItemModel.h"

#include "proc/PeakCapacity.h"
#include "ui/table/GridCellDelegate.h"

#include <QSize>

#include <algorithm>

namespace corvint {

namespace {

// A lasting object, so that cell() can return a reference even where there is no cache entry.
const GridCell &emptyCell()
{
    static const GridCell empty;
    return empty;
}

} // namespace

// The orders are sized from the member, since the parameter has been moved from by then; m_columns
// therefore has to be declared before m_initialOrders.
GridItemModel::GridItemModel(std::vector<GridColumn> columns, QObject *parent)
    : QAbstractItemModel(parent), m_columns(std::move(columns)), m_initialOrders(m_columns.size(), Qt::AscendingOrder)
{}

GridItemModel::~GridItemModel() = default;

// Read by the header through InitialSortOrderRole when a column starts to sort. No signal goes
// out, and a column out of range is ignored.
void GridItemModel::setInitialOrder(int column, Qt::SortOrder order)
{
    if (column >= 0 && column < int(m_initialOrders.size()))
        m_initialOrders[column] = order;
}

// An invalid index gives null, and null stands for the invisible root in childrenOf and listOf.
GridNode *GridItemModel::node(const QModelIndex &index)
{
    return index.isValid() ? static_cast<GridNode *>(index.internalPointer()) : nullptr;
}

QModelIndex GridItemModel::indexOf(const GridNode *node, int column) const
{
    // A row of -1 marks a node taken out of the model, so someone still holding it gets an invalid
    // index and not a wrong row.
    if (!node || node->modelRow < 0)
        return {};
    return createIndex(node->modelRow, column, const_cast<GridNode *>(node));
}

// Hands out the owning pointer from the parent's list, and null for a node no longer in the tree.
// The check reads the node, so the index must point at one that still exists.
GridItemModel::NodePtr GridItemModel::nodePtr(const QModelIndex &index) const
{
    const GridNode *n = node(index);
    if (!n || !isAttached(n))
        return nullptr;
    return childrenOf(n->modelParent)[n->modelRow];
}

const GridItemModel::NodeList &GridItemModel::childrenOf(const GridNode *parent) const
{
    return parent ? parent->children : m_roots;
}

GridItemModel::NodeList &GridItemModel::listOf(GridNode *parent)
{
    return parent ? parent->children : m_roots;
}

// Climbs to the root and checks at each level that the list really holds the node at its recorded
// row. A child below a removed row still has a valid row of its own, but its parent has -1, so the
// child counts as detached too.
bool GridItemModel::isAttached(const GridNode *node) const
{
    while (node) {
        const NodeList &list = childrenOf(node->modelParent);
        if (node->modelRow < 0 || node->modelRow >= int(list.size()) || list[node->modelRow].get() != node)
            return false;
        node = node->modelParent;
    }
    return true;
}

// Rows before `from` have not moved and keep their numbers. After row 2 of six is erased, only the
// new rows 2 to 4 are written.
void GridItemModel::link(const NodeList &list, GridNode *parent, std::size_t from)
{
    for (std::size_t i = from; i < list.size(); ++i) {
        list[i]->modelParent = parent;
        list[i]->modelRow = int(i);
    }
}

QModelIndex GridItemModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only the first column has children, as Qt's views expect of a tree.
    if (row < 0 || column < 0 || column >= int(m_columns.size()) || parent.column() > 0)
        return {};
    const NodeList &list = childrenOf(node(parent));
    if (row >= int(list.size()))
        return {};
    // All columns of a row share the same node pointer; the column is kept in the index alone.
    return createIndex(row, column, list[row].get());
}

QModelIndex GridItemModel::parent(const QModelIndex &child) const
{
    const GridNode *n = node(child);
    // A top-level row has no parent node, for which indexOf gives the invalid index Qt takes as
    // the root.
    return n ? indexOf(n->modelParent) : QModelIndex();
}

int GridItemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(node(parent)).size());
}

int GridItemModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

bool GridItemModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

int GridItemModel::rowHeight(const GridNode &node) const
{
    if (node.kind == GridNode::Kind::section)
        return 36;
    return m_showsMeters ? 36 : 30;
}

QVariant GridItemModel::data(const QModelIndex &index, int role) const
{
    const GridNode *n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The text typing selects a row by; the delegate draws the cell itself.
        if (index.column() == 0 && n->kind == GridNode::Kind::row && m_typeSelect)
            return m_typeSelect(*n).value_or(QString());
        // An empty text for the remaining cells, so that a view's keyboard search finds nothing in
        // them.
        return QString();
    case Qt::AccessibleTextRole:
        // What a screen reader names the cell by: the same texts the delegate draws, and what it draws as a mark.
        return GridCellDelegate::accessibleText(cell(n, index.column()));
    case Qt::AccessibleDescriptionRole: {
        const GridCell &c = cell(n, index.column());
        return c.tooltip && !c.text.isEmpty() ? QVariant(*c.tooltip) : QVariant();
    }
    case GridCellDelegate::CellRole:
        return QVariant::fromValue(cell(n, index.column()));
    case GridCellDelegate::SectionRole:
        return n->kind == GridNode::Kind::section;
    case Qt::SizeHintRole:
        // Only the height is meant; -1 leaves the width unset.
        return QSize(-1, rowHeight(*n));
    case Qt::TextAlignmentRole:
        return int(m_columns[index.column()].alignment | Qt::AlignVCenter);
    case Qt::ToolTipRole: {
        const GridCell &c = cell(n, index.column());
        return c.tooltip ? QVariant(*c.tooltip) : QVariant();
    }
    default:
        return {};
    }
}

QVariant GridItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_columns[section].title;
    case Qt::InitialSortOrderRole:
        // Sent as an int, which GridHeaderView::sortBy casts back to the order.
        return int(m_initialOrders[section]);
    case Qt::TextAlignmentRole:
        return int(m_columns[section].alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags GridItemModel::flags(const QModelIndex &index) const
{
    const GridNode *n = node(index);
    if (!n)
        return Qt::NoItemFlags;
    // Enabled but not selectable, so a heading never becomes part of the selection.
    if (n->kind == GridNode::Kind::section)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void GridItemModel::resetRoots(NodeList roots)
{
    beginResetModel();
    m_roots = std::move(roots);
    // The lambda receives itself as an argument because it cannot name itself. The whole tree is
    // linked, since the nodes may arrive with rows and parents from elsewhere.
    const auto linkAll = [](const auto &self, const NodeList &list, GridNode *parent) -> void {
        link(list, parent);
        for (const NodePtr &n : list)
            self(self, n->children, n.get());
    };
    linkAll(linkAll, m_roots, nullptr);
    // The views read the model again from here on, so the links must be complete. Persistent
    // indexes from before the reset are invalid.
    endResetModel();
}

// The indexes must be ascending, distinct and within the list. Both paths rely on it: {2, 2, 4}
// would pass for the run 2 to 4 and take row 3 along.
void GridItemModel::removeRows(GridNode *parent, const std::vector<int> &indexes)
{
    if (indexes.empty())
        return;
    NodeList &list = listOf(parent);
    const QModelIndex parentIndex = indexOf(parent);
    const int first = indexes.front();
    const int last = indexes.back();
    // {2, 3, 4} spans three rows and has three entries, so it is one run; {1, 4} spans four with
    // two entries and goes the other way.
    if (last - first + 1 == int(indexes.size())) {
        beginRemoveRows(parentIndex, first, last);
        // Marked before the erase, so that a node still held elsewhere knows it has left the
        // model.
        for (int i = first; i <= last; ++i)
            list[i]->modelRow = -1;
        list.erase(list.begin() + first, list.begin() + last + 1);
        link(list, parent, std::size_t(first));
        endRemoveRows();
        return;
    }
    // Scattered rows: one announcement per run would relink and re-announce the rest of the list each time, so
    // they all go in one pass as one change of layout; persistent indexes of what went (and below it) end.
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex(parentIndex)};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, because views may create persistent indexes of their own in response
    // to it.
    const QModelIndexList before = persistentIndexList();
    // Kept alive until no persistent index points at them.
    NodeList gone;
    gone.reserve(indexes.size());
    std::size_t next = 0;
    std::size_t kept = std::size_t(first);
    // Closes the gaps in one pass. Removing {1, 3} from A B C D E moves C to row 1 and E to row 2,
    // and the resize then cuts the list to A C E.
    for (std::size_t i = std::size_t(first); i < list.size(); ++i) {
        if (next < indexes.size() && indexes[next] == int(i)) {
            list[i]->modelRow = -1;
            gone.push_back(std::move(list[i]));
            ++next;
            continue;
        }
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    link(list, parent, std::size_t(first));
    QModelIndexList after;
    after.reserve(before.size());
    // Each persistent index is rebuilt from its node's new row. isAttached also catches nodes
    // below a removed one, whose own row never changed.
    for (const QModelIndex &old : before) {
        const GridNode *n = node(old);
        after.append(n && isAttached(n) ? createIndex(n->modelRow, old.column(), const_cast<GridNode *>(n))
                                        : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// For moves towards the top only, with `to` less than `from`: the shift below runs in that
// direction, and Qt accepts no move of a row onto itself.
void GridItemModel::moveRow(GridNode *parent, int from, int to)
{
    NodeList &list = listOf(parent);
    const QModelIndex parentIndex = indexOf(parent);
    beginMoveRows(parentIndex, from, from, parentIndex, to);
    NodePtr moving = std::move(list[from]);
    // Moving row 3 of A B C D to row 1 shifts B and C down by one, from the back so that neither
    // is overwritten, and D takes the free place. Only rows 1 to 3 need new numbers.
    std::move_backward(list.begin() + to, list.begin() + from, list.begin() + from + 1);
    list[to] = std::move(moving);
    for (int i = to; i <= from; ++i)
        list[i]->modelRow = i;
    endMoveRows();
}

void GridItemModel::insertRows(GridNode *parent, int at, NodeList nodes)
{
    if (nodes.empty())
        return;
    NodeList &list = listOf(parent);
    // Qt wants the last row inclusive: three nodes at row 2 are announced as 2 to 4.
    beginInsertRows(indexOf(parent), at, at + int(nodes.size()) - 1);
    list.insert(list.begin() + at, std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    link(list, parent, std::size_t(at));
    // New nodes may bring whole subtrees, whose links are set here before a view can ask for them.
    const auto linkBelow = [](const auto &self, const NodeList &below, GridNode *p) -> void {
        link(below, p);
        for (const NodePtr &n : below)
            self(self, n->children, n.get());
    };
    // Moving the elements out leaves `nodes` with its old size, so it still gives the count.
    for (std::size_t i = std::size_t(at); i < std::size_t(at) + nodes.size(); ++i)
        linkBelow(linkBelow, list[i]->children, list[i].get());
    endInsertRows();
}

// The order must hold exactly the nodes already in the list. The assignment releases the old list,
// and a node left out could be gone while a persistent index still points at it.
void GridItemModel::reorder(GridNode *parent, NodeList order)
{
    const QModelIndex parentIndex = indexOf(parent);
    const QList<QPersistentModelIndex> parents{QPersistentModelIndex(parentIndex)};
    emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    NodeList &list = listOf(parent);
    list = std::move(order);
    link(list, parent);
    QModelIndexList after;
    after.reserve(before.size());
    // Selection and expansion follow the node: an index on a row that went from 5 to 0 becomes one
    // on row 0. Nodes in other lists get their old row again.
    for (const QModelIndex &old : before) {
        const GridNode *n = node(old);
        after.append(n && n->modelRow >= 0 ? createIndex(n->modelRow, old.column(), const_cast<GridNode *>(n))
                                           : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// A null or removed node causes no signal. The cell cache is left as it is.
void GridItemModel::rowChanged(const GridNode *node)
{
    const QModelIndex first = indexOf(node);
    if (first.isValid())
        emit dataChanged(first, first);
}

// Asks afresh on each call and stores nothing. cell() and refreshCells() do the caching, and the
// latter compares the result with the old content first.
GridCell GridItemModel::provide(const GridNode &node, int column) const
{
    // A section shows its heading in the first column only; the page is not asked for the others.
    if (node.kind == GridNode::Kind::section && column > 0)
        return emptyCell();
    if (!m_cellProvider)
        return emptyCell();
    return m_cellProvider(node, m_columns[column].id);
}

// The reference points into the cache and must not be held across a refresh or a new generation.
const GridCell &GridItemModel::cell(const GridNode *node, int column) const
{
    if (!node || column < 0 || column >= int(m_columns.size()))
        return emptyCell();
    // Creates the row's entry on first use, which is also what makes refreshCells consider the row
    // later.
    std::vector<CachedCell> &row = m_cells[node];
    if (row.empty())
        row.resize(m_columns.size());
    CachedCell &entry = row[column];
    // A cell stamped 7 in generation 8 is asked for again; within one generation repeated reads
    // cost one call.
    if (!entry.filled || entry.stamp < m_generation) {
        entry.cell = provide(*node, column);
        entry.stamp = m_generation;
        entry.filled = true;
    }
    return entry.cell;
}

// Call this before refreshCells. Without a new generation, cells asked for earlier would still
// carry the current stamp and be reported as changed even when equal.
void GridItemModel::beginGeneration(const std::function<bool(const GridNode *)> &keep)
{
    ++m_generation;
    // The keys are bare pointers and keep no node alive, so `keep` has to turn down nodes that are
    // gone.
    std::erase_if(m_cells, [&](const auto &entry) { return !keep(entry.first); });
    PeakCapacity::fitTable(m_cells);
}

// Returns how many cells it reported. The rows must be in the model, as their row numbers go
// straight into indexes, and each column must exist, since it is not checked.
int GridItemModel::refreshCells(const std::vector<const GridNode *> &rows, const std::vector<int> &columns,
                                std::vector<CellRef> *changedCells)
{
    int changed = 0;
    for (const GridNode *n : rows) {
        auto found = m_cells.find(n);
        if (found == m_cells.end())
            continue;
        std::vector<CachedCell> &row = found->second;
        int runStart = -1;
        int runEnd = -1;
        // Sends one signal per run of neighbouring columns: changes in 1, 2 and 4 give one for 1
        // to 2 and one for 4. Runs join only if the columns come in ascending order.
        const auto flush = [&] {
            if (runStart >= 0)
                emit dataChanged(createIndex(n->modelRow, runStart, const_cast<GridNode *>(n)),
                                 createIndex(n->modelRow, runEnd, const_cast<GridNode *>(n)));
            runStart = runEnd = -1;
        };
        for (int column : columns) {
            CachedCell &entry = row[column];
            // A cell never drawn is asked for when it is drawn.
            if (!entry.filled)
                continue;
            // Asked for already in this generation: what the screen shows may be older than the cache.
            const bool askedEarly = entry.stamp == m_generation;
            GridCell fresh = provide(*n, column);
            entry.stamp = m_generation;
            // An equal cell is skipped only if its cached content dates from an earlier
            // generation. One fetched early may have replaced what is on screen without a repaint,
            // so it is reported anyway.
            if (fresh == entry.cell && !askedEarly)
                continue;
            entry.cell = std::move(fresh);
            ++changed;
            if (changedCells)
                changedCells->push_back({n, column});
            if (runStart >= 0 && column == runEnd + 1) {
                runEnd = column;
            } else {
                flush();
                runStart = runEnd = column;
            }
        }
        // The last run of the row is still open when the columns end.
        flush();
    }
    return changed;
}

} // namespace corvint
