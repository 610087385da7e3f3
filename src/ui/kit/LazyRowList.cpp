/*
 * Covers the visible part of a long list with a few reused row widgets. Scrolling, resizing,
 * showing and setIds() all lead to place(), which takes the visible indexes from range() and moves
 * widgets between the shown map and the pool. The list itself is as tall as all its rows together,
 * so the scroll bar fits the full count.
 */
#include "ui/kit/LazyRowList.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace corvint {

namespace {

// Rows just outside the viewport are made too, so a small scroll shows no gap before the next placement.
constexpr int kOverscan = 2;

} // namespace

LazyRowList::LazyRowList(int rowHeight, Make make, Bind bind, QWidget *parent)
    : QWidget(parent), m_rowHeight(std::max(rowHeight, 1)), m_make(std::move(make)), m_bind(std::move(bind))
{
    setFixedHeight(0);
}

void LazyRowList::setScrollArea(QAbstractScrollArea *area)
{
    m_area = area;
    if (!area)
        return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowList::place);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyRowList::place);
}

void LazyRowList::setIds(std::vector<QString> ids)
{
    m_ids = std::move(ids);
    // The ids are stored first because a new height can bring a resizeEvent(), which already
    // places rows; the call below covers an unchanged height.
    setFixedHeight(static_cast<int>(m_ids.size()) * m_rowHeight);
    place();
}

QWidget *LazyRowList::rowFor(const QString &id) const
{
    return m_shown.value(id, nullptr);
}

void LazyRowList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void LazyRowList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

std::pair<int, int> LazyRowList::range() const
{
    const int count = static_cast<int>(m_ids.size());
    if (!m_area || !m_area->viewport())
        return {0, count};
    QWidget *viewport = m_area->viewport();
    if (!viewport->isAncestorOf(this))
        return {0, count};
    const int top = mapFrom(viewport, QPoint(0, 0)).y();
    const int bottom = top + viewport->height();
    // The end is exclusive. With rows of 20 and a viewport of 100 scrolled down by 50, top is 50
    // and bottom 150: first is 2 - 2 = 0, last is 8 + 2 = 10.
    const int first = std::clamp(top / m_rowHeight - kOverscan, 0, count);
    const int last = std::clamp((bottom + m_rowHeight - 1) / m_rowHeight + kOverscan, first, count);
    return {first, last};
}

void LazyRowList::place()
{
    const auto [first, last] = range();
    QHash<QString, QWidget *> shown;
    shown.reserve(last - first);
    // Rows staying in view keep their widgets; the others go back to the pool before newcomers take from it.
    for (int i = first; i < last; ++i) {
        const QString &id = m_ids[static_cast<std::size_t>(i)];
        // Taking the row out leaves in m_shown just those that left the view.
        if (QWidget *row = m_shown.take(id))
            shown.insert(id, row);
    }
    for (QWidget *row : std::as_const(m_shown)) {
        row->hide();
        m_pool.push_back(row);
    }
    for (int i = first; i < last; ++i) {
        const QString &id = m_ids[static_cast<std::size_t>(i)];
        QWidget *row = shown.value(id, nullptr);
        if (!row) {
            if (!m_pool.empty()) {
                row = m_pool.back();
                m_pool.pop_back();
            } else {
                row = m_make(this);
            }
            shown.insert(id, row);
        }
        row->setGeometry(0, i * m_rowHeight, width(), m_rowHeight);
        // Kept rows are bound again too, since their index or figures may have changed.
        m_bind(row, i);
        row->show();
    }
    m_shown = std::move(shown);
}

} // namespace corvint
