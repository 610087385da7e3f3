#pragma once

#include <QTreeView>

#include <functional>
#include <memory>

class QMenu;

namespace corvint {

// The outline table's tree view: rows with a rounded selection, Control+Backspace and Control+Delete for the
// table's delete action, and a context menu asked of the table for the row under the pointer.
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

    // The selection is emphasized while the view has the focus in the active window.
    bool isEmphasized() const;

    // Whether the paint under way draws any of a rectangle of the viewport: true outside a paint. Cells wholly
    // outside the repainted region are skipped, since the view draws whole rows.
    bool paintsInto(const QRect &rect) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void()> m_onDelete;
    ContextMenu m_contextMenu;
    const QRegion *m_painting = nullptr;
};

} // namespace corvint
