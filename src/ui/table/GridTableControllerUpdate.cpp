// The update of the shown tree: the row order and its hold, node objects kept by id, the model's changes, repaints.
#include "core/UITiming.h"
#include "proc/PeakCapacity.h"
#include "ui/kit/TextOrder.h"
#include "ui/table/GridHeaderView.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace corvint {

namespace {

// A UTF-16 unit's place in the order of Unicode scalar values: a surrogate (a character beyond the basic plane)
// comes after every unit from U+E000 up.
int scalarRank(char16_t unit)
{
    if (unit >= 0xE000)
        return unit - 0x800;
    if (unit >= 0xD800)
        return unit + 0x2000;
    return unit;
}

// Ordinary string order by Unicode scalar values.
bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return scalarRank(x) < scalarRank(y);
    }
    return a.size() < b.size();
}

bool isDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

// Scalar order, except that a run of ASCII digits counts as one number: pid 3623 before pid 11457, "proc:3623"
// before "proc:11457". Runs equal in value but not in leading zeros fall back to scalar order, so the order stays
// total.
bool idLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[j].unicode();
        if (isDigit(x) && isDigit(y)) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && isDigit(a[i].unicode()))
                ++i;
            while (j < b.size() && isDigit(b[j].unicode()))
                ++j;
            qsizetype valueA = startA;
            qsizetype valueB = startB;
            while (valueA + 1 < i && a[valueA] == u'0')
                ++valueA;
            while (valueB + 1 < j && b[valueB] == u'0')
                ++valueB;
            const qsizetype lengthA = i - valueA;
            const qsizetype lengthB = j - valueB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = QStringView(a).mid(valueA, lengthA).compare(QStringView(b).mid(valueB, lengthB));
            if (order != 0)
                return order < 0;
            continue;
        }
        if (x != y)
            return scalarRank(x) < scalarRank(y);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return codePointLess(a, b);
}

// Milliseconds since a UITiming::now() reading.
double millisecondsSince(std::int64_t start)
{
    return double(UITiming::now() - start) / 1e6;
}

double powerOfTen(int exponent)
{
    double result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

} // namespace

double GridTableController::roundedForSort(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value;
    const int exponent = int(std::floor(std::log10(std::fabs(value)))) - 1;
    // Dividing by an exact power of ten rather than multiplying by an inexact one keeps 0.0567 at 0.057.
    if (exponent >= 0) {
        const double step = powerOfTen(exponent);
        return step * std::round(value / step);
    }
    const double scale = powerOfTen(-exponent);
    return std::round(value * scale) / scale;
}

GridTableController::SortEntry GridTableController::sortEntry(const SortKey &key, int previous, const QString &id)
{
    SortEntry entry;
    if (key.isNumber())
        entry.number = roundedForSort(key.asNumber());
    else
        entry.text = TextOrder::sortKey(key.asText());
    entry.previous = previous;
    entry.id = id;
    return entry;
}

bool GridTableController::precedes(const SortEntry &a, const SortEntry &b, bool ascending, bool hold)
{
    if (hold && a.previous != b.previous)
        return a.previous < b.previous;
    if (a.number && b.number) {
        const double x = *a.number;
        const double y = *b.number;
        const bool xNaN = std::isnan(x);
        const bool yNaN = std::isnan(y);
        // NaN has no place among numbers: it goes after all of them, in either direction.
        if (xNaN != yNaN)
            return yNaN;
        if (!xNaN && x != y)
            return ascending ? x < y : y < x;
    } else if (a.text && b.text) {
        // Texts the collator calls equal go on to the tie-breaks like equal ones, so the order stays strict weak.
        const int order = a.text->compare(*b.text);
        if (order != 0)
            return ascending ? order < 0 : order > 0;
    } else if (a.number.has_value() != b.number.has_value()) {
        return a.number ? ascending : !ascending;
    }
    if (a.previous != b.previous)
        return a.previous < b.previous;
    if (a.id == b.id)
        return false;
    if (!a.composed)
        a.composed = a.id.normalized(QString::NormalizationForm_C);
    if (!b.composed)
        b.composed = b.id.normalized(QString::NormalizationForm_C);
    return idLess(*a.composed, *b.composed);
}

void GridTableController::clearAdopted(std::size_t expected)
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

namespace {

std::size_t addressSlot(const GridNode *node, std::size_t capacity)
{
    return std::size_t((std::uintptr_t(node) >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
}

} // namespace

void GridTableController::markAdopted(const GridNode *node)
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

bool GridTableController::wasAdopted(const GridNode *node) const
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

GridTableController::NodeList GridTableController::sorted(NodeList level, bool hold) const
{
    bool hasSection = false;
    for (const NodePtr &n : level) {
        if (n->live) {
            n->previous = n.get();
        } else {
            const auto found = m_live.constFind(n->id);
            n->previous = found == m_live.constEnd() ? nullptr : found->get();
        }
        if (!n->children.empty())
            n->children = sorted(std::move(n->children), hold);
        hasSection = hasSection || n->kind == GridNode::Kind::section;
    }
    if (hasSection || level.size() < 2)
        return level;
    const QString column = sortColumn();
    constexpr int nowhere = std::numeric_limits<int>::max();
    // A node's place is where the shown object of its id stands in its list.
    std::vector<int> places;
    places.reserve(level.size());
    int highest = -1;
    for (const NodePtr &n : level) {
        const GridNode *before = n->previous;
        const int place = before && m_model->isAttached(before) ? before->modelRow : nowhere;
        places.push_back(place);
        if (place != nowhere)
            highest = std::max(highest, place);
    }
    // While the order holds, rows go by their places: only rows that share a place (new ones, or ones from
    // different parents) are ever compared by key, so the others need none, and their keys are the costly part.
    std::vector<int> count;
    std::size_t unplaced = 0;
    if (hold) {
        count.assign(std::size_t(highest + 1), 0);
        for (int place : places) {
            if (place == nowhere)
                ++unplaced;
            else
                ++count[std::size_t(place)];
        }
    }
    const auto needsKey = [&](std::size_t i) {
        if (!hold)
            return true;
        return places[i] == nowhere ? unplaced > 1 : count[std::size_t(places[i])] > 1;
    };
    std::vector<SortEntry> entries;
    entries.reserve(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const NodePtr &n = level[i];
        if (!needsKey(i)) {
            // Its place is its own: no comparison ever reaches its key or id.
            SortEntry entry;
            entry.previous = places[i];
            entries.push_back(std::move(entry));
            continue;
        }
        const SortKey key = sortProvider ? sortProvider(*n, column) : SortKey::text(n->id);
        entries.push_back(sortEntry(key, places[i], n->id));
    }
    std::vector<std::size_t> order(level.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_ascending;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // The places first, from the small array: while held, most pairs are decided there.
        if (hold && places[a] != places[b])
            return places[a] < places[b];
        return precedes(entries[a], entries[b], ascending, hold);
    });
    NodeList result;
    result.reserve(level.size());
    for (std::size_t i : order)
        result.push_back(std::move(level[i]));
    return result;
}

GridTableController::NodePtr GridTableController::adopt(NodePtr node, GridNode *parentObject,
                                                        const std::optional<QString> &parentID)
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
                       old->modelParent == parentObject && !idSeen && !wasAdopted(old) && m_model->isAttached(old);
    NodeList kids;
    NodePtr object;
    if (reuse) {
        if (node.get() == old) {
            kids = node->children;
            object = std::move(node);
        } else {
            kids = std::move(node->children);
            old->payload = std::move(node->payload);
            object = m_model->childrenOf(old->modelParent)[std::size_t(old->modelRow)];
        }
    } else if (wasAdopted(node.get()) || m_model->isAttached(node.get())) {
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

void GridTableController::finalize(const NodeList &list)
{
    for (const NodePtr &n : list) {
        n->children = n->incoming ? std::move(*n->incoming) : NodeList{};
        n->incoming.reset();
        finalize(n->children);
    }
}

bool GridTableController::isExpanded(const GridNode *node) const
{
    return m_outline->isExpanded(m_model->indexOf(node));
}

void GridTableController::expandRecursively(const NodeList &list)
{
    for (const NodePtr &n : list) {
        if (n->children.empty())
            continue;
        const bool expand =
            n->kind == GridNode::Kind::section ? !m_collapsedSections.contains(n->id) : m_expandedIDs.contains(n->id);
        if (!expand)
            continue;
        m_outline->expand(m_model->indexOf(n.get()));
        expandRecursively(n->children);
    }
}

void GridTableController::removeGone(GridNode *parent)
{
    const NodeList &list = m_model->childrenOf(parent);
    std::vector<int> gone;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!wasAdopted(list[i].get()))
            gone.push_back(int(i));
    }
    if (!gone.empty())
        m_model->removeRows(parent, gone);
    // Collapsed nodes are not walked: their children are replaced when they are applied.
    for (const NodePtr &n : list) {
        if (!n->children.empty() && isExpanded(n.get()))
            removeGone(n.get());
    }
}

bool GridTableController::standsIn(const GridNode *node, const GridNode *parent, const NodeList &list)
{
    return node->modelParent == parent && node->modelRow >= 0 && node->modelRow < int(list.size()) &&
           list[node->modelRow].get() == node;
}

void GridTableController::apply(GridNode *parent, const NodeList &target)
{
    reorderWhenManyMove(parent, target);
    const std::vector<char> inserted = moveAndInsertRows(parent, target);
    applyToChildren(target, inserted);
}

void GridTableController::reorderWhenManyMove(GridNode *parent, const NodeList &target)
{
    const NodeList &list = m_model->childrenOf(parent);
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
        m_model->reorder(parent, std::move(order));
    }
}

std::vector<char> GridTableController::moveAndInsertRows(GridNode *parent, const NodeList &target)
{
    const NodeList &list = m_model->childrenOf(parent);
    std::vector<char> inserted(target.size(), 0);
    for (std::size_t i = 0; i < target.size(); ++i) {
        const NodePtr &n = target[i];
        if (i < list.size() && list[i] == n)
            continue;
        if (standsIn(n.get(), parent, list)) {
            m_model->moveRow(parent, n->modelRow, int(i));
            continue;
        }
        std::size_t end = i;
        while (end < target.size() && !standsIn(target[end].get(), parent, list)) {
            finalize({target[end]});
            inserted[end] = 1;
            ++end;
        }
        m_model->insertRows(parent, int(i), NodeList(target.begin() + i, target.begin() + end));
        for (std::size_t k = i; k < end; ++k)
            m_inserted.push_back(target[k].get());
        i = end - 1;
    }
    return inserted;
}

void GridTableController::applyToChildren(const NodeList &target, const std::vector<char> &inserted)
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
        if (hadChildren && isExpanded(n.get())) {
            const NodeList incoming = n->incoming ? std::move(*n->incoming) : NodeList{};
            n->incoming.reset();
            apply(n.get(), incoming);
        } else {
            syncCollapsed(n.get());
        }
        if (hadChildren != !n->children.empty())
            m_model->rowChanged(n.get());
    }
    expandRecursively(fresh);
}

void GridTableController::updateRowHeightMode(const NodeList &level)
{
    // One height for every row lets the view skip asking each row for its height.
    bool uniform = showsMeters;
    if (!uniform) {
        uniform = true;
        const auto walk = [&](const auto &self, const NodeList &list) -> void {
            for (const NodePtr &n : list) {
                if (!uniform)
                    return;
                if (n->kind == GridNode::Kind::section) {
                    uniform = false;
                    return;
                }
                if (n->incoming)
                    self(self, *n->incoming);
            }
        };
        walk(walk, level);
    }
    if (m_outline->uniformRowHeights() != uniform)
        m_outline->setUniformRowHeights(uniform);
}

void GridTableController::syncCollapsed(GridNode *node)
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
        m_model->removeRows(node, all);
    }
    finalize(incoming);
    m_model->insertRows(node, 0, std::move(incoming));
}

void GridTableController::refreshCells(std::vector<GridItemModel::CellRef> *changed)
{
    if (!m_outline->isVisible())
        return;
    std::vector<int> shown;
    for (int c = 0; c < int(columns.size()); ++c) {
        if (!m_outline->isColumnHidden(c))
            shown.push_back(c);
    }
    std::vector<const GridNode *> rows;
    const int height = m_outline->viewport()->height();
    for (QModelIndex index = topRow(); index.isValid(); index = m_outline->indexBelow(index)) {
        if (m_outline->visualRect(index).top() >= height)
            break;
        rows.push_back(GridItemModel::node(index));
    }
    m_model->refreshCells(rows, shown, changed);
}

QModelIndex GridTableController::topRow() const
{
    // The row under the top pixel line, in whichever column is there: a row showing a single line of pixels is on
    // screen too.
    QModelIndex index;
    const int width = m_outline->viewport()->width();
    for (int x = 0; x < width && !index.isValid(); x += 40)
        index = m_outline->indexAt(QPoint(x, 0));
    return index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
}

GridTableController::Screen GridTableController::screen() const
{
    Screen shown;
    const QWidget *viewport = m_outline->viewport();
    shown.size = viewport->size();
    shown.header = m_header->viewport()->size();
    shown.vertical = m_outline->verticalScrollBar()->value();
    shown.horizontal = m_outline->horizontalScrollBar()->value();
    shown.columns.reserve(columns.size());
    for (int c = 0; c < int(columns.size()); ++c) {
        if (m_header->isSectionHidden(c))
            shown.columns.emplace_back(-1, -1);
        else
            shown.columns.emplace_back(m_header->sectionViewportPosition(c), m_header->sectionSize(c));
    }
    const QItemSelectionModel *selection = m_outline->selectionModel();
    const QModelIndex current = m_outline->currentIndex();
    const int height = shown.size.height();
    QModelIndex index = topRow();
    if (!index.isValid() && m_model->rowCount() > 0)
        return shown;
    for (; index.isValid(); index = m_outline->indexBelow(index)) {
        const QRect rect = m_outline->visualRect(index);
        if (rect.top() >= height)
            break;
        const GridNode *n = GridItemModel::node(index);
        ShownRow row;
        row.node = n;
        row.top = rect.top();
        row.height = rect.height();
        std::uint64_t state = 0;
        state |= std::uint64_t(m_outline->isExpanded(index)) << 0;
        state |= std::uint64_t(!n->children.empty()) << 1;
        state |= std::uint64_t(selection && selection->isSelected(index)) << 2;
        state |= std::uint64_t(current.isValid() && GridItemModel::node(current) == n) << 3;
        // Whether the node and each of its ancestors has a sibling below: the tree lines a style may draw.
        int level = 4;
        for (const GridNode *up = n; up && level < 64; up = up->modelParent, ++level) {
            const bool below = up->modelRow + 1 < int(m_model->childrenOf(up->modelParent).size());
            state |= std::uint64_t(below) << level;
        }
        row.state = state;
        shown.rows.push_back(row);
    }
    shown.known = true;
    return shown;
}

QRegion GridTableController::changedRegion(const Screen &before, const Screen &after,
                                           const std::vector<GridItemModel::CellRef> &cells) const
{
    const QRect all(QPoint(0, 0), after.size);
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
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        if (!keptBefore[i])
            dirty += band(before.rows[i]);
    }
    for (const GridItemModel::CellRef &cell : cells) {
        const QRect rect = m_outline->visualRect(m_model->indexOf(cell.node, cell.column));
        if (rect.isValid())
            dirty += rect;
    }
    return dirty & all;
}

GridTableController::NodeList GridTableController::clone(const NodeList &list)
{
    NodeList copy;
    copy.reserve(list.size());
    for (const NodePtr &n : list)
        copy.push_back(std::make_shared<GridNode>(n->id, n->kind, n->payload, clone(n->children)));
    return copy;
}

void GridTableController::update(NodeList newRoots)
{
    const std::int64_t begun = UITiming::now();
    m_times = {};
    view();
    const bool hold = decideHold();

    ++m_pass;
    NodeList level = sortTree(std::move(newRoots), hold);
    markSortColumn();
    // Until the update ends, the selection changes and collapses the view reports are its doing, not the user's.
    m_restoring = true;
    NodeList adopted = adoptTree(std::move(level));
    m_model->beginGeneration([this](const GridNode *n) { return wasAdopted(n); });
    updateRowHeightMode(adopted);

    if (m_model->roots().empty())
        showFirstTree(std::move(adopted));
    else
        changeShownTree(adopted, hold);
    startFades();

    forgetGoneIDs();
    // The objects this update replaced.
    m_retired.clear();
    PeakCapacity::fitSpare(m_retired, m_live.size() / 8);
    m_inserted.clear(); // the fades have them
    PeakCapacity::fitSpare(m_inserted, m_live.size() / 8);
    m_restoring = false;
    m_emptyLabel->setVisible(m_model->roots().empty());
    reportSelection();
    m_times.total = millisecondsSince(begun);
}

bool GridTableController::decideHold()
{
    const Date now = m_clock.wall();
    const bool hold = (m_pointerInside || now < m_nextResort) && !m_forceResort;
    if (!hold)
        m_nextResort = now + resortEvery;
    m_forceResort = false;
    return hold;
}

GridTableController::NodeList GridTableController::sortTree(NodeList roots, bool hold)
{
    const std::int64_t start = UITiming::now();
    NodeList level = sorted(std::move(roots), hold);
    UITiming::add("grid.sort", start);
    m_times.sort = millisecondsSince(start);
    return level;
}

GridTableController::NodeList GridTableController::adoptTree(NodeList level)
{
    // The new tree is about as large as the last: growing the set row by row would rehash it again and again.
    clearAdopted(std::size_t(m_live.size()));
    m_inserted.clear();
    NodeList adopted;
    adopted.reserve(level.size());
    const std::int64_t start = UITiming::now();
    for (NodePtr &n : level)
        adopted.push_back(adopt(std::move(n), nullptr, std::nullopt));
    UITiming::add("grid.adopt", start);
    return adopted;
}

void GridTableController::showFirstTree(NodeList adopted)
{
    finalize(adopted);
    m_model->resetRoots(std::move(adopted));
    expandRecursively(m_model->roots());
    selectRememberedRows();
}

void GridTableController::selectRememberedRows()
{
    QItemSelection selection;
    for (const QString &id : std::as_const(m_selectedIDs)) {
        const NodePtr n = m_live.value(id);
        if (n && n->kind == GridNode::Kind::row && isShown(n.get())) {
            const QModelIndex index = m_model->indexOf(n.get());
            selection.select(index, index);
        }
    }
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridTableController::changeShownTree(const NodeList &adopted, bool hold)
{
    QScrollBar *bar = m_outline->verticalScrollBar();
    const bool atTop = bar->value() <= bar->minimum();
    // While the order holds, the row at the top of the viewport stays where it is.
    int anchorTop = 0;
    const NodePtr anchor = !atTop && hold ? scrollAnchor(&anchorTop) : nullptr;
    QWidget *viewport = m_outline->viewport();
    const bool updates = viewport->updatesEnabled();
    const bool precise = canRepaintPrecisely();
    Screen before;
    if (precise)
        before = holdRepaints();
    else
        viewport->setUpdatesEnabled(false);
    applyToModel(adopted);
    keepScrollPosition(anchor, anchorTop, atTop);
    const std::vector<GridItemModel::CellRef> changed = refreshShownCells(precise);
    if (precise)
        repaintChanges(before, changed);
    else
        viewport->setUpdatesEnabled(updates);
}

GridTableController::NodePtr GridTableController::scrollAnchor(int *top) const
{
    const QModelIndex index = m_outline->indexAt(QPoint(1, 1));
    if (!index.isValid())
        return nullptr;
    NodePtr anchor = m_model->nodePtr(index);
    *top = m_outline->visualRect(index).top();
    return anchor;
}

bool GridTableController::canRepaintPrecisely() const
{
    // setUpdatesEnabled(true) repaints the whole viewport, every tick. A viewport without child widgets is changed
    // by nothing but the attribute, so setting the attribute alone holds back the view's own repaints, and the update
    // repaints just what it changed, found by comparing the rows on screen before and after. The header hears of the
    // rows too, and repaints itself whole, though none of its sections changed.
    const QWidget *viewport = m_outline->viewport();
    const QWidget *headerViewport = m_header->viewport();
    const auto childless = [](const QWidget *w) {
        return w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
    };
    return viewport->updatesEnabled() && m_outline->isVisible() && headerViewport->updatesEnabled() &&
           childless(viewport) && childless(headerViewport);
}

GridTableController::Screen GridTableController::holdRepaints()
{
    Screen before = screen();
    m_outline->viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    m_header->viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
    return before;
}

void GridTableController::applyToModel(const NodeList &adopted)
{
    std::int64_t start = UITiming::now();
    removeGone(nullptr);
    UITiming::add("grid.remove", start);
    start = UITiming::now();
    apply(nullptr, adopted);
    UITiming::add("grid.diff", start);
    m_times.diff = millisecondsSince(start);
}

void GridTableController::keepScrollPosition(const NodePtr &anchor, int anchorTop, bool atTop)
{
    QScrollBar *bar = m_outline->verticalScrollBar();
    if (anchor && m_model->isAttached(anchor.get()) && isShown(anchor.get())) {
        const int moved = m_outline->visualRect(m_model->indexOf(anchor.get())).top() - anchorTop;
        if (moved != 0)
            bar->setValue(bar->value() + moved);
    } else if (atTop) {
        bar->setValue(bar->minimum());
    }
}

std::vector<GridItemModel::CellRef> GridTableController::refreshShownCells(bool collectChanged)
{
    const std::int64_t start = UITiming::now();
    std::vector<GridItemModel::CellRef> changed;
    refreshCells(collectChanged ? &changed : nullptr);
    UITiming::add("grid.refresh", start);
    m_times.refresh = millisecondsSince(start);
    return changed;
}

void GridTableController::repaintChanges(const Screen &before, const std::vector<GridItemModel::CellRef> &changed)
{
    QWidget *viewport = m_outline->viewport();
    QWidget *headerViewport = m_header->viewport();
    // Read with updates still held: it lays out what the diff left pending, so no repaint of that is due.
    const Screen after = screen();
    viewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    headerViewport->setAttribute(Qt::WA_UpdatesDisabled, false);
    const QRegion dirty = changedRegion(before, after, changed);
    if (!dirty.isEmpty())
        viewport->update(dirty);
    if (before.header != after.header || before.horizontal != after.horizontal || before.columns != after.columns)
        headerViewport->update();
}

void GridTableController::forgetGoneIDs()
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
}

} // namespace corvint
