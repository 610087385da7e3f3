/*
 * Lays items out in wrapped lines with one routine that both measures and places. heightForWidth()
 * runs it without placing and setGeometry() runs it with placing, so the height promised and the
 * lines drawn follow the same wrapping. The layout owns its items from addItem() until takeAt()
 * hands one back or the destructor deletes the rest. Empty items, such as those of hidden widgets,
 * take neither room nor spacing.
 */
#include "ui/kit/FlowRow.h"

#include <QWidget>

#include <algorithm>

namespace corvint {

FlowRow::FlowRow(int spacing, int lineSpacing, QWidget *parent) : QLayout(parent), m_lineSpacing(lineSpacing)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow()
{
    for (QLayoutItem *item : m_items)
        delete item;
}

void FlowRow::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

int FlowRow::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowRow::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem *FlowRow::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

Qt::Orientations FlowRow::expandingDirections() const
{
    return {};
}

bool FlowRow::hasHeightForWidth() const
{
    return true;
}

int FlowRow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowRow::minimumSize() const
{
    // As narrow as its widest item, one item a line.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowRow::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The spacing goes before each shown item but the first, so hidden items leave no gap.
        width += hint.width() + (shown++ > 0 ? spacing() : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowRow::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // An item wider than the row is cut to the row's width but keeps its hinted height.
        const QSize size = item->sizeHint().boundedTo(QSize(area.width(), item->sizeHint().height()));
        // The first item of a line never wraps, or a wide one would leave an empty line above it.
        // With a width of 100 and spacing of 10, items 40, 40 and 30 wide start at 0, 50 and 100;
        // the third would end at 130, so it goes to the next line.
        if (x > area.x() && x + size.width() > area.x() + area.width()) {
            x = area.x();
            y += lineHeight + m_lineSpacing;
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        lineHeight = std::max(lineHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // The top margin is already in y, through the area's origin; only the bottom one is still to
    // add.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace corvint
