#include "ui/table/GridTreeSync.h"

#include "proc/PeakCapacity.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridSortOrder.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace corvint {

namespace {

std::size_t addressSlot(const GridNode *node, std::size_t capacity)
{
    return std::size_t((std::uintptr_t(node) >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
}

} // namespace

GridTreeSync::GridTreeSync(GridItemModel &model, NodeTest isExpanded,
                           std::function<void(const NodeList &)> expandInserted)
    : m_model(model), m_isExpanded(std::move(isExpanded)), m_expandInserted(std::move(expandInserted))
{}

void GridTreeSync::link(const NodeList &level) const
{
    for (const NodePtr &n : level) {
        if (n->live) {
            n->previous = n.get();
        } else {
            const auto found = m_live.constFind(n->id);
            n->previous = found == m_live.constEnd() ? nullptr : found->get();
        }
        link(n->children);
    }
}

int GridTreeSync::place(const GridNode &node) const
{
    const GridNode *before = node.previous;
    return before && m_model.isAttached(before) ? before->modelRow : GridSortOrder::nowhere;
}

void GridTreeSync::clearAdopted(std::size_t expected)
{
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, expected * 2));
    if (m_adopted.size() == capacity)
        std::fill(m_adopted.begin(), m_adopted.end(), nullptr);
    else if (m_adopted.capacity() > 2 * capacity)
        m_adopted = std::vector<const GridNode *>(capacity, nullptr); // the tree has shrunk: so does the set
    else
        m_adopted.assign(capacity, nullptr);
    m_adoptedCount = 0;
}

void GridTreeSync::markAdopted(const GridNode *node)
{
    if ((m_adoptedCount + 1) * 2 > m_adopted.size()) {
        std::vector<const GridNode *> old = std::move(m_adopted);
        clearAdopted(old.size());
        for (const GridNode *n : old)
            if (n)
                markAdopted(n);
    }
    const std::size_t mask = m_adopted.size() - 1;
    for (std::size_t at = addressSlot(node, m_adopted.size());; at = (at + 1) & mask) {
        if (m_adopted[at] == node)
            return;
        if (!m_adopted[at]) {
            m_adopted[at] = node;
            ++m_adoptedCount;
            return;
        }
    }
}

bool GridTreeSync::wasAdopted(const GridNode *node) const
{
    if (m_adopted.empty())
        return false;
    const std::size_t mask = m_adopted.size() - 1;
    for (std::size_t at = addressSlot(node, m_adopted.size());; at = (at + 1) & mask) {
        if (m_adopted[at] == node)
            return true;
        if (!m_adopted[at])
            return false;
    }
}

GridTreeSync::NodeList GridTreeSync::adopt(NodeList level)
{
    ++m_pass;
    // The new tree is about as large as the last: growing the set row by row would rehash it again and again.
    clearAdopted(std::size_t(m_live.size()));
    m_inserted.clear();
    NodeList adopted;
    adopted.reserve(level.size());
    for (NodePtr &n : level)
        adopted.push_back(adopt(std::move(n), nullptr, std::nullopt));
    return adopted;
}

GridTreeSync::NodePtr GridTreeSync::adopt(NodePtr node, GridNode *parentObject, const std::optional<QString> &parentID)
{
    // An older object stays in use only where it stands now, under the same parent object: so one object is never
    // in two places, whatever ids a page repeats.
    GridNode *old = node->previous;
    node->previous = nullptr;
    // An earlier node of this update had the same id.
    const bool idSeen = old && old->idSeenIn == m_pass;
    if (old)
        old->idSeenIn = m_pass;
    const bool reuse = old && old->kind == node->kind && old->parentID == parentID &&
                       old->modelParent == parentObject && !idSeen && !wasAdopted(old) && m_model.isAttached(old);
    NodeList kids;
    NodePtr object;
    if (reuse) {
        if (node.get() == old) {
            kids = node->children;
            object = std::move(node);
        } else {
            kids = std::move(node->children);
            old->payload = std::move(node->payload);
            object = m_model.childrenOf(old->modelParent)[std::size_t(old->modelRow)];
        }
    } else if (wasAdopted(node.get()) || m_model.isAttached(node.get())) {
        // The page handed in an object that is shown or already placed: show a copy of it.
        kids = node->children;
        object = std::make_shared<GridNode>(node->id, node->kind, node->payload, NodeList{});
    } else {
        kids = std::move(node->children);
        node->children.clear();
        object = std::move(node);
    }
    if (object.get() != old) {
        // The id's entry names the newest object; the one it named lives on until the update ends.
        const auto found = m_live.find(object->id);
        if (found == m_live.end()) {
            m_live.insert(object->id, object);
        } else {
            found.value()->live = false;
            m_retired.push_back(std::move(found.value()));
            found.value() = object;
        }
        object->live = true;
    }
    markAdopted(object.get());
    object->parentID = parentID;
    NodeList incoming;
    incoming.reserve(kids.size());
    for (NodePtr &kid : kids)
        incoming.push_back(adopt(std::move(kid), object.get(), object->id));
    object->incoming = std::move(incoming);
    return object;
}

void GridTreeSync::finalize(const NodeList &list)
{
    for (const NodePtr &n : list) {
        n->children = n->incoming ? std::move(*n->incoming) : NodeList{};
        n->incoming.reset();
        finalize(n->children);
    }
}

void GridTreeSync::removeGone(GridNode *parent)
{
    const NodeList &list = m_model.childrenOf(parent);
    std::vector<int> gone;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!wasAdopted(list[i].get()))
            gone.push_back(int(i));
    }
    if (!gone.empty())
        m_model.removeRows(parent, gone);
    // Collapsed nodes are not walked: their children are replaced when they are applied.
    for (const NodePtr &n : list) {
        if (!n->children.empty() && m_isExpanded(n.get()))
            removeGone(n.get());
    }
}

bool GridTreeSync::standsIn(const GridNode *node, const GridNode *parent, const NodeList &list)
{
    return node->modelParent == parent && node->modelRow >= 0 && node->modelRow < int(list.size()) &&
           list[node->modelRow].get() == node;
}

void GridTreeSync::apply(GridNode *parent, const NodeList &target)
{
    reorderWhenManyMove(parent, target);
    const std::vector<char> inserted = moveAndInsertRows(parent, target);
    applyToChildren(target, inserted);
}

void GridTreeSync::reorderWhenManyMove(GridNode *parent, const NodeList &target)
{
    const NodeList &list = m_model.childrenOf(parent);
    // How many rows the walk of moveAndInsertRows would move: each kept node that is not the first kept one still
    // waiting.
    std::vector<char> placed(list.size(), 0);
    std::size_t next = 0;
    std::size_t moves = 0;
    for (const NodePtr &n : target) {
        if (!standsIn(n.get(), parent, list))
            continue;
        while (next < list.size() && placed[next])
            ++next;
        if (next < list.size() && list[next] == n)
            ++next;
        else
            ++moves;
        placed[n->modelRow] = 1;
    }
    // Many moves cost the view far more than one change of layout.
    if (moves > 0 && moves * 4 > list.size()) {
        NodeList order;
        order.reserve(list.size());
        for (const NodePtr &n : target) {
            if (standsIn(n.get(), parent, list))
                order.push_back(n);
        }
        m_model.reorder(parent, std::move(order));
    }
}

std::vector<char> GridTreeSync::moveAndInsertRows(GridNode *parent, const NodeList &target)
{
    const NodeList &list = m_model.childrenOf(parent);
    std::vector<char> inserted(target.size(), 0);
    for (std::size_t i = 0; i < target.size(); ++i) {
        const NodePtr &n = target[i];
        if (i < list.size() && list[i] == n)
            continue;
        if (standsIn(n.get(), parent, list)) {
            m_model.moveRow(parent, n->modelRow, int(i));
            continue;
        }
        std::size_t end = i;
        while (end < target.size() && !standsIn(target[end].get(), parent, list)) {
            finalize({target[end]});
            inserted[end] = 1;
            ++end;
        }
        m_model.insertRows(parent, int(i), NodeList(target.begin() + i, target.begin() + end));
        for (std::size_t k = i; k < end; ++k)
            m_inserted.push_back(target[k].get());
        i = end - 1;
    }
    return inserted;
}

void GridTreeSync::applyToChildren(const NodeList &target, const std::vector<char> &inserted)
{
    NodeList fresh;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const NodePtr &n = target[i];
        if (inserted[i]) {
            fresh.push_back(n);
            continue;
        }
        const bool hadChildren = !n->children.empty();
        // A node without children shows none, whatever the view remembers of its expansion.
        if (hadChildren && m_isExpanded(n.get())) {
            const NodeList incoming = n->incoming ? std::move(*n->incoming) : NodeList{};
            n->incoming.reset();
            apply(n.get(), incoming);
        } else {
            syncCollapsed(n.get());
        }
        if (hadChildren != !n->children.empty())
            m_model.rowChanged(n.get());
    }
    m_expandInserted(fresh);
}

void GridTreeSync::syncCollapsed(GridNode *node)
{
    NodeList incoming = node->incoming ? std::move(*node->incoming) : NodeList{};
    node->incoming.reset();
    if (incoming == node->children) {
        for (const NodePtr &child : node->children)
            syncCollapsed(child.get());
        return;
    }
    // The view shows none of these rows, but it still has to hear of every change of structure. The old rows go
    // before the kept ones take their new children, so the model is whole at every announcement.
    if (!node->children.empty()) {
        std::vector<int> all(node->children.size());
        std::iota(all.begin(), all.end(), 0);
        m_model.removeRows(node, all);
    }
    finalize(incoming);
    m_model.insertRows(node, 0, std::move(incoming));
}

GridTreeSync::NodeList GridTreeSync::clone(const NodeList &list)
{
    NodeList copy;
    copy.reserve(list.size());
    for (const NodePtr &n : list)
        copy.push_back(std::make_shared<GridNode>(n->id, n->kind, n->payload, clone(n->children)));
    return copy;
}

void GridTreeSync::finish()
{
    // Ids the new tree no longer has.
    m_live.removeIf([this](QHash<QString, NodePtr>::iterator entry) {
        GridNode *n = entry.value().get();
        if (wasAdopted(n))
            return false;
        n->live = false;
        return true;
    });
    // Sized for the most rows ever shown otherwise.
    if (PeakCapacity::isSlack(std::size_t(m_live.capacity()), std::size_t(m_live.size())))
        m_live.squeeze();
    // The objects this update replaced.
    m_retired.clear();
    PeakCapacity::fitSpare(m_retired, m_live.size() / 8);
    m_inserted.clear(); // the fades have them
    PeakCapacity::fitSpare(m_inserted, m_live.size() / 8);
}

} // namespace corvint
