#pragma once

// An outline table as a screen reader reads it, through Qt's accessibility interfaces: the cells the table draws, each
// with what its accessible cell says, found by its place among the shown rows as the table's accessible tree numbers
// them.

#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace corvint::test {

struct ReadCell {
    const GridNode *node = nullptr;
    QString column;
    // The texts of the cell as drawn, with its suffix and secondary text.
    GridCell drawn;
    // What the accessible cell at the drawn cell's place answers.
    QString name;
    QString description;
    int rowIndex = -1;
};

inline QAccessibleTableInterface *accessibleTable(GridTableController &table)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(table.outline());
    return view ? view->tableInterface() : nullptr;
}

// Paints the table (shown at its size) and reads every cell it painted.
inline std::vector<ReadCell> readDrawnCells(GridTableController &table)
{
    GridOutlineView &outline = *table.outline();
    auto *delegate = qobject_cast<GridCellDelegate *>(outline.itemDelegate());
    std::vector<std::pair<QPersistentModelIndex, GridCell>> painted;
    delegate->setPaintObserver([&](const QModelIndex &index, const GridCell &cell) {
        painted.emplace_back(QPersistentModelIndex(index), cell);
    });
    outline.viewport()->grab();
    delegate->setPaintObserver(nullptr);

    std::vector<ReadCell> out;
    QAccessibleTableInterface *accessible = accessibleTable(table);
    if (!accessible) {
        ADD_FAILURE() << "the table has no accessible table";
        return out;
    }
    for (const auto &[index, cell] : painted) {
        ReadCell read;
        read.node = GridItemModel::node(index);
        read.column = table.columns[std::size_t(index.column())].id;
        read.drawn = cell;
        const int row = outline.shownRow(index);
        QAccessibleInterface *at = row >= 0 ? accessible->cellAt(row, index.column()) : nullptr;
        if (at) {
            read.name = at->text(QAccessible::Name);
            read.description = at->text(QAccessible::Description);
            if (QAccessibleTableCellInterface *place = at->tableCellInterface())
                read.rowIndex = place->rowIndex();
        }
        out.push_back(std::move(read));
    }
    return out;
}

// Every painted cell with a text is named by that text and what the cell draws beside it, at the row the table
// numbers it by; a cell without text names nothing but the type-select text of a first column.
inline std::vector<ReadCell> expectCellsSayWhatIsDrawn(GridTableController &table)
{
    const std::vector<ReadCell> cells = readDrawnCells(table);
    EXPECT_FALSE(cells.empty()) << "nothing was drawn";
    for (const ReadCell &c : cells) {
        const std::string where = (c.node ? c.node->id : QStringLiteral("?")).toStdString() + " / " +
                                  c.column.toStdString() + " drawn \"" + c.drawn.text.toStdString() + "\"";
        EXPECT_EQ(c.rowIndex, c.node ? table.outline()->shownRow(table.model()->indexOf(c.node)) : -2) << where;
        if (c.drawn.text.isEmpty())
            continue;
        EXPECT_TRUE(c.name.startsWith(c.drawn.text)) << where << " read \"" << c.name.toStdString() << "\"";
        EXPECT_EQ(c.name, GridCellDelegate::accessibleText(c.drawn)) << where;
        for (const auto &part : {c.drawn.suffix, c.drawn.secondary}) {
            if (part && !part->isEmpty()) {
                EXPECT_TRUE(c.name.contains(*part)) << where << " read \"" << c.name.toStdString() << "\"";
            }
        }
    }
    return cells;
}

// The name a screen reader reads for a row's cell in a column; empty when not drawn.
inline QString readName(const std::vector<ReadCell> &cells, const QString &id, const QString &column)
{
    for (const ReadCell &c : cells)
        if (c.node && c.node->id == id && c.column == column)
            return c.name;
    return {};
}

} // namespace corvint::test
