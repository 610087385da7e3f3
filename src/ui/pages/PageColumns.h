#pragma once

#include "ui/table/GridCell.h"
#include "ui/table/GridColumn.h"
#include "ui/table/SortKey.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace corvint {

// A table page's columns, each said once: the header's column together with the cell and the sort key the page
// gives a row in it. Row is what the page makes of a node before it asks a column. A page builds its set once; its
// columns(), cell() and sortKey() only look up here, so adding a column is one entry.
template <typename Page, typename Row> class PageColumns {
public:
    struct Column {
        GridColumn column;
        std::function<GridCell(const Page &page, const Row &row)> cell;
        std::function<SortKey(const Page &page, const Row &row)> sortKey;
    };

    explicit PageColumns(std::vector<Column> columns) : m_columns(std::move(columns))
    {
        m_grid.reserve(m_columns.size());
        for (const Column &c : m_columns) {
            Q_ASSERT_X(c.cell && c.sortKey, "PageColumns", "a column without its cell or sort key");
            Q_ASSERT_X(!find(c.column.id) || find(c.column.id) == &c, "PageColumns", "two columns of one id");
            m_grid.push_back(c.column);
        }
    }

    // The columns as the table takes them, in order.
    const std::vector<GridColumn> &grid() const { return m_grid; }

    // The column of this id; null for an id the page doesn't have.
    const Column *find(const QString &id) const
    {
        for (const Column &c : m_columns)
            if (c.column.id == id)
                return &c;
        return nullptr;
    }

    // Empty for a column the page doesn't have.
    GridCell cell(const Page &page, const Row &row, const QString &id) const
    {
        const Column *c = find(id);
        return c ? c->cell(page, row) : GridCell{};
    }

    // None for a column the page doesn't have.
    std::optional<SortKey> sortKey(const Page &page, const Row &row, const QString &id) const
    {
        const Column *c = find(id);
        return c ? std::optional<SortKey>(c->sortKey(page, row)) : std::nullopt;
    }

private:
    std::vector<Column> m_columns;
    std::vector<GridColumn> m_grid;
};

} // namespace corvint
