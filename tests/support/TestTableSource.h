#pragma once

#include "ui/table/GridTableSource.h"

#include <QMenu>

#include <functional>
#include <memory>
#include <optional>

namespace corvint::test {

// A table's source whose answers a test sets and changes as it goes; an answer left unset is a table's own without
// a source.
struct TestTableSource final : GridTableSource {
    std::function<GridCell(const GridNode &, const QString &column)> cells;
    std::function<SortKey(const GridNode &, const QString &column)> keys;
    std::function<std::unique_ptr<QMenu>(const GridNode::List &selected)> menus;
    std::function<std::optional<QString>(const GridNode &)> typeSelect;

    GridCell cell(const GridNode &node, const QString &column) const override
    {
        return cells ? cells(node, column) : GridCell();
    }
    SortKey sortKey(const GridNode &node, const QString &column) const override
    {
        return keys ? keys(node, column) : SortKey::text(node.id);
    }
    std::unique_ptr<QMenu> menu(const GridNode::List &selected) override { return menus ? menus(selected) : nullptr; }
    std::optional<QString> typeSelectText(const GridNode &node) const override
    {
        return typeSelect ? typeSelect(node) : std::nullopt;
    }
};

} // namespace corvint::test
