/*
 * Draws a column heading that keeps no sort state of its own. A click hands the metric to the
 * store, and the store's sortChanged signal repaints the title. Painting then asks the store
 * whether this is the sort column, and both the colour and the chevron follow from the answer.
 */
#include "ui/declarative/processes/ColumnTitle.h"

#include "ui/declarative/processes/ProcessesStore.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"

#include <QPainter>

namespace corvint {

ColumnTitle::ColumnTitle(Metric metric, ProcessesStore &store, QWidget *parent)
    : QAbstractButton(parent), m_metric(metric), m_store(store)
{
    const MetricPresentation &shown = presentation(metric);
    setText(shown.title);
    setFixedWidth(shown.width);
    setFont(DS::caption());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Sort by %1. %2").arg(shown.title, shown.explanation).toHtmlEscaped());
    connect(this, &QAbstractButton::clicked, this, [this] { m_store.setSort(m_metric); });
    // Each title listens for itself, so the one that loses the mark repaints as well as the one
    // that gains it.
    connect(&store, &ProcessesStore::sortChanged, this, [this] { update(); });
}

bool ColumnTitle::marked() const
{
    return m_store.sort() == m_metric;
}

QColor ColumnTitle::color() const
{
    return (marked() ? DynamicColor::label() : DynamicColor::secondaryLabel()).resolve(this);
}

QSize ColumnTitle::sizeHint() const
{
    return {width(), QFontMetrics(font()).height() + 4};
}

void ColumnTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color();
    const QFontMetricsF metrics(font());
    const QString title = metrics.elidedText(text(), Qt::ElideRight, width(), Qt::TextSingleLine);
    p.setFont(font());
    p.setPen(tint);
    p.drawText(QRectF(rect()), Qt::AlignVCenter | Qt::AlignRight, title);
    if (marked()) {
        const QPixmap chevron = Icons::symbol(QStringLiteral("chevron.down"), 8, QFont::Bold, tint);
        const QSizeF side = chevron.deviceIndependentSize();
        // The text is right-aligned, so the chevron ends 3 before the start of the elided title:
        // with a width of 70, a title 24 wide and a chevron 8 wide, x is 35.
        const qreal x = width() - metrics.horizontalAdvance(title) - 3 - side.width();
        p.drawPixmap(QPointF(x, (height() - side.height()) / 2), chevron);
    }
}

} // namespace corvint
