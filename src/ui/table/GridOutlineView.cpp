#include "ui/table/GridOutlineView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

namespace corvint {

GridOutlineView::GridOutlineView(QWidget *parent) : QTreeView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
}

std::unique_ptr<QMenu> GridOutlineView::menuFor(const QPoint &viewportPos) const
{
    if (!m_contextMenu)
        return nullptr;
    return m_contextMenu(indexAt(viewportPos));
}

bool GridOutlineView::isEmphasized() const
{
    return hasFocus() && isActiveWindow();
}

bool GridOutlineView::paintsInto(const QRect &rect) const
{
    return !m_painting || m_painting->intersects(rect);
}

void GridOutlineView::paintEvent(QPaintEvent *event)
{
    const QRegion region = event->region();
    m_painting = &region;
    QTreeView::paintEvent(event);
    m_painting = nullptr;
}

void GridOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Only Control alone deletes; the key with any other modifiers, or none, does nothing and goes no further.
    event->accept();
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && m_onDelete)
        m_onDelete();
}

void GridOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (std::unique_ptr<QMenu> menu = menuFor(event->pos()))
        menu->exec(event->globalPos());
}

void GridOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (selectionModel() && selectionModel()->isSelected(index)) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(isEmphasized() ? 0.17f : 0.1f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 7, 7);
        painter->restore();
    }
    // The style would fill the selection and frame the focus itself: give it nothing to fill with.
    QStyleOptionViewItem plain = option;
    plain.palette.setColor(QPalette::Highlight, Qt::transparent);
    plain.state &= ~QStyle::State_HasFocus;
    QTreeView::drawRow(painter, plain, index);
}

void GridOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void GridOutlineView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void GridOutlineView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

} // namespace corvint
