#pragma once

#include <QString>

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvint {

// One node of an outline table's tree. A page builds a fresh tree on every refresh and hands it to the table, which
// then owns it: it rewrites `children`, may show an older object of the same id in a node's place, and tells nodes
// apart by their address, so nodes are shared, never copied.
class GridNode {
public:
    using Ptr = std::shared_ptr<GridNode>;
    using List = std::vector<Ptr>;

    enum class Kind {
        // A group heading: never selectable, only its first column shows content, its level keeps the page's order.
        section = 0,
        // An ordinary, selectable and sortable row.
        row = 1,
    };

    GridNode(QString id, Kind kind, std::any payload = {}, List children = {});
    static Ptr make(QString id, Kind kind, std::any payload = {}, List children = {});

    GridNode(const GridNode &) = delete;
    GridNode &operator=(const GridNode &) = delete;

    // Stable identity from one refresh to the next; unique within one tree.
    const QString id;
    const Kind kind;
    // The page's data; opaque to the table.
    std::any payload;
    List children;

private:
    friend class GridTableController;
    friend class GridTreeSync;
    friend class GridRepaint;
    friend class GridItemModel;

    // During an update, the adopted children that are to replace `children`.
    std::optional<List> incoming;
    // During an update: the shown object with this id when the update began (kept alive by the table), or null.
    GridNode *previous = nullptr;
    // The update that last met this object's id in the new tree, while this object was the shown one.
    std::uint64_t idSeenIn = 0;
    // The table's entry for this id names this object, so an update handed it back need not look its id up.
    bool live = false;
    // The parent's id in the last tree the table adopted; none at the top level.
    std::optional<QString> parentID;
    // Where the item model shows the node: its parent (null at the top level) and its row there.
    GridNode *modelParent = nullptr;
    int modelRow = -1;
};

} // namespace corvint
