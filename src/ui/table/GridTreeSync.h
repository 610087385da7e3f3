#pragma once

#include "ui/table/GridNode.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

class GridItemModel;

// Brings the item model from the shown tree to the next one a page hands in, by node id. Each id keeps its shown
// object where it stands under the same parent, so the views keep their rows; the model hears only of the rows
// that went, moved and came, and a collapsed node's children are replaced without a walk of them.
//
// An update runs link(), adopt(), then either finalize() into an empty model or removeGone() and apply(), and ends
// with finish(). Every object of the last tree lives through the next update.
class GridTreeSync {
public:
    using NodePtr = GridNode::Ptr;
    using NodeList = GridNode::List;
    using NodeTest = std::function<bool(const GridNode *)>;

    // `isExpanded` says whether the views show a node's children; `expandInserted` opens what should be open
    // among subtrees just inserted.
    GridTreeSync(GridItemModel &model, NodeTest isExpanded, std::function<void(const NodeList &)> expandInserted);

    // Points each node of a new tree at the shown object of its id, for place() and adopt().
    void link(const NodeList &level) const;
    // Where the shown object of a linked node's id stands in its list; GridSortOrder::nowhere for none.
    int place(const GridNode &node) const;
    // Each node's object for this update: the shown one where it can stay, else the node or a copy of it. Their
    // children wait in the objects until finalize() or apply().
    NodeList adopt(NodeList level);
    // The object is in the tree the last adopt() returned.
    bool wasAdopted(const GridNode *node) const;
    // Puts each adopted node's children in place, for a model that shows none of them yet.
    static void finalize(const NodeList &list);
    // Removes the shown rows the new tree no longer has.
    void removeGone() { removeGone(nullptr); }
    // Moves and inserts rows until the model shows the adopted tree.
    void apply(const NodeList &adopted) { apply(nullptr, adopted); }
    // The objects the last apply() inserted, until finish().
    const std::vector<const GridNode *> &inserted() const { return m_inserted; }
    // Retires the ids the new tree no longer has and the objects this update replaced.
    void finish();

    // The shown object of an id; null for none.
    NodePtr live(const QString &id) const { return m_live.value(id); }
    std::size_t liveCount() const { return std::size_t(m_live.size()); }

    // A fresh tree of the same ids, kinds and payloads.
    static NodeList clone(const NodeList &list);

private:
    NodePtr adopt(NodePtr node, GridNode *parentObject, const std::optional<QString> &parentID);
    void removeGone(GridNode *parent);
    // The node is shown in `list`, the model's children of `parent`.
    static bool standsIn(const GridNode *node, const GridNode *parent, const NodeList &list);
    void apply(GridNode *parent, const NodeList &target);
    // The steps of apply(): one change of layout when many rows would move; the moves and inserts, with which of
    // `target` were inserted; then each kept node's children.
    void reorderWhenManyMove(GridNode *parent, const NodeList &target);
    std::vector<char> moveAndInsertRows(GridNode *parent, const NodeList &target);
    void applyToChildren(const NodeList &target, const std::vector<char> &inserted);
    void syncCollapsed(GridNode *node);
    void clearAdopted(std::size_t expected);
    void markAdopted(const GridNode *node);

    GridItemModel &m_model;
    NodeTest m_isExpanded;
    std::function<void(const NodeList &)> m_expandInserted;
    // The shown object of each id. An update rewrites it in place; objects it replaces stay in m_retired until the
    // update ends, so every object of the last tree lives through the next update.
    QHash<QString, NodePtr> m_live;
    NodeList m_retired;
    // Counts updates, so a node's idSeenIn tells whether this update met its id already.
    std::uint64_t m_pass = 0;
    // The nodes the last update placed, as an open-addressing set of addresses: looked up by address alone, since
    // some of the pointers asked about may name objects already gone.
    std::vector<const GridNode *> m_adopted;
    std::size_t m_adoptedCount = 0;
    std::vector<const GridNode *> m_inserted;
};

} // namespace corvint
