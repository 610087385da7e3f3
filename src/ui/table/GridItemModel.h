#pragma once

#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/GridNode.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvint {

// The shown tree of an outline table as Qt's item model. An index's internal pointer is its node; every node keeps
// its parent and its row, renumbered whenever a list changes, so parent() and "where is this node" are constant time.
// The table controller decides what changes; every edit here is made in the lists first and announced to the views
// around it, exactly as Qt wants it.
//
// Cells come from the page through a cache stamped with the update count: a cell read after a later update is asked
// for again, and refreshCells() re-asks the rows on screen and announces only the cells that changed.
class GridItemModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    using NodePtr = GridNode::Ptr;
    using NodeList = GridNode::List;
    using CellProvider = std::function<GridCell(const GridNode &, const QString &column)>;
    using TextProvider = std::function<std::optional<QString>(const GridNode &)>;

    explicit GridItemModel(std::vector<GridColumn> columns, QObject *parent = nullptr);
    ~GridItemModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const std::vector<GridColumn> &columns() const { return m_columns; }
    void setCellProvider(CellProvider provider) { m_cellProvider = std::move(provider); }
    void setTypeSelectText(TextProvider provider) { m_typeSelect = std::move(provider); }
    void setShowsMeters(bool meters) { m_showsMeters = meters; }
    bool showsMeters() const { return m_showsMeters; }
    // Which way the first click on a column sorts (the header's initial sort order).
    void setInitialOrder(int column, Qt::SortOrder order);

    static GridNode *node(const QModelIndex &index);
    QModelIndex indexOf(const GridNode *node, int column = 0) const;
    // The shared node of an index; null when it names no shown node.
    NodePtr nodePtr(const QModelIndex &index) const;
    const NodeList &roots() const { return m_roots; }
    // The list that holds a parent's children; the top level for none.
    const NodeList &childrenOf(const GridNode *parent) const;
    // The node is in the shown tree: every link up to the top level holds.
    bool isAttached(const GridNode *node) const;
    int rowHeight(const GridNode &node) const;

    // Edits of the shown tree, each announced.
    // A new top level, with every node's children already in place.
    void resetRoots(NodeList roots);
    // Removes the rows at the given indexes (ascending) of a parent's list: one run as a removal, rows in several
    // places as one change of layout in a single pass. Persistent indexes of the removed rows and below them end.
    void removeRows(GridNode *parent, const std::vector<int> &indexes);
    // Moves the row at `from` up to `to` (to < from) within one list.
    void moveRow(GridNode *parent, int from, int to);
    // Inserts nodes, with their subtrees, at `at`.
    void insertRows(GridNode *parent, int at, NodeList nodes);
    // Puts a list in a new order of the same nodes as one layout change; persistent indexes follow their nodes.
    void reorder(GridNode *parent, NodeList order);
    // The node's disclosure arrow may have changed.
    void rowChanged(const GridNode *node);

    // The cell of a node and column, asked of the page when missing or older than the last update.
    const GridCell &cell(const GridNode *node, int column) const;
    // Starts a new update: every cached cell becomes old. Forgets the cells of nodes that are not in `keep`.
    void beginGeneration(const std::function<bool(const GridNode *)> &keep);
    struct CellRef {
        const GridNode *node = nullptr;
        int column = 0;
    };
    // Asks the page again for the given columns of the given rows, and announces the runs of changed cells.
    // Returns the number of cells that changed; lists them in `changed` when given. A cell asked for since the
    // generation began, but not by a paint, may differ from what is on screen: it counts as changed.
    int refreshCells(const std::vector<const GridNode *> &rows, const std::vector<int> &columns,
                     std::vector<CellRef> *changed = nullptr);

    static void link(const NodeList &list, GridNode *parent, std::size_t from = 0);

private:
    struct CachedCell {
        GridCell cell;
        std::uint64_t stamp = 0;
        bool filled = false;
    };

    NodeList &listOf(GridNode *parent);
    GridCell provide(const GridNode &node, int column) const;

    std::vector<GridColumn> m_columns;
    std::vector<Qt::SortOrder> m_initialOrders;
    CellProvider m_cellProvider;
    TextProvider m_typeSelect;
    bool m_showsMeters = false;
    NodeList m_roots;
    std::uint64_t m_generation = 1;
    mutable std::unordered_map<const GridNode *, std::vector<CachedCell>> m_cells;
};

} // namespace corvint
