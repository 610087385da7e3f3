#pragma once

#include <QAccessibleWidget>
#include <QHash>

#include <cstdint>

namespace corvint {

class GridOutlineView;

// The outline table as a screen reader sees it: the header's sections, then every shown row's cells, each row
// numbered by its place among all shown rows, expanded levels included. Qt's own tree interface numbers the
// selected rows within their parent, so a reader heard the first row of every section as row 0.
//
// Cells and sections are made when asked and kept until the shown rows change; a cell answers the model's
// accessible text, so the table itself decides what a cell says.
class GridAccessibleTable final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessibleTable(GridOutlineView *view);
    ~GridAccessibleTable() override;

    // Makes every GridOutlineView answer with this interface; once for the process.
    static void install();

    GridOutlineView *view() const;

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    // The current row's cell in the current column.
    QAccessibleInterface *focusChild() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    // Drops the cells made for rows that have changed places.
    void dropStaleCells() const;

    mutable QHash<int, QAccessible::Id> m_cells;
    mutable QHash<int, QAccessible::Id> m_sections;
    mutable std::uint64_t m_cellsFor = 0;
};

} // namespace corvint
