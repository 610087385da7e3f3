#pragma once

#include <QHash>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace corvint {

// The outline table's tree view: rows with a rounded selection, Control+Backspace and Control+Delete for the
// table's delete action, and a context menu asked of the table for the row under the pointer. A row opening or
// closing is told to a screen reader as its first cell's expanded state.
class GridOutlineView : public QTreeView {
    Q_OBJECT
public:
    // Gives the menu for a row, or null for none; an invalid index stands for no row (row -1).
    using ContextMenu = std::function<std::unique_ptr<QMenu>(const QModelIndex &row)>;

    explicit GridOutlineView(QWidget *parent = nullptr);

    void setOnDelete(std::function<void()> onDelete) { m_onDelete = std::move(onDelete); }
    void setContextMenu(ContextMenu contextMenu) { m_contextMenu = std::move(contextMenu); }

    // The menu for the row at a point of the viewport.
    std::unique_ptr<QMenu> menuFor(const QPoint &viewportPos) const;

    // The row under the viewport's top pixel line, in its first column; invalid when no row is there.
    QModelIndex topRow() const;

    // The selection is emphasized while the view has the focus in the active window.
    bool isEmphasized() const;

    // Whether the paint under way draws any of a rectangle of the viewport: true outside a paint. Cells wholly
    // outside the repainted region are skipped, since the view draws whole rows.
    bool paintsInto(const QRect &rect) const;

    // The rows shown, every expanded level counted, in the order on screen; for accessibility, which numbers the
    // rows so. Made when first asked after a change of the rows or of what is expanded.
    // A row's place among them, from 0; -1 when it is not shown.
    int shownRow(const QModelIndex &index) const;
    int shownRowCount() const;
    // The index of a column of the shown row; invalid outside the rows.
    QModelIndex shownIndex(int row, int column = 0) const;
    // Changes whenever the shown rows may have changed.
    std::uint64_t shownRowsVersion() const { return m_shownVersion; }

    void setModel(QAbstractItemModel *model) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void announceExpansion(const QModelIndex &index);
    void shownRowsChanged();
    void listShownRows() const;

    std::function<void()> m_onDelete;
    ContextMenu m_contextMenu;
    const QRegion *m_painting = nullptr;
    std::uint64_t m_shownVersion = 1;
    mutable bool m_shownListed = false;
    mutable std::vector<QModelIndex> m_shown;
    mutable QHash<quintptr, int> m_shownRowOf;
    std::vector<QMetaObject::Connection> m_modelWatch;
};

} // namespace corvint
