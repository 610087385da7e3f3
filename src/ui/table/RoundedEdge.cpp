#include "ui/table/RoundedEdge.h"

#include "ui/kit/Theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvint {

namespace {

constexpr qreal kRadius = 12;

} // namespace

RoundedEdge::RoundedEdge(QWidget *parent) : QWidget(parent)
{
    // Over the rows and transparent for the mouse, rather than a mask on the view, which would leave the corners
    // jagged.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void RoundedEdge::paintEvent(QPaintEvent *event)
{
    const QColor canvas = Theme::canvas().resolve(this);
    const QColor hairline = Theme::hairline().resolve(this);
    m_edge.prepare(size(), devicePixelRatioF(), {canvas, hairline, kRadius}, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        QPainterPath rounded;
        rounded.addRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), kRadius, kRadius);
        QPainterPath corners;
        corners.addRect(bounds);
        painter.fillPath(corners.subtracted(rounded), canvas);
        painter.setPen(QPen(hairline, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    });
    QPainter painter(this);
    m_edge.draw(painter, event->region() & ShapeCache::edgeBand(rect(), kRadius));
}

void RoundedEdge::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_edge.release();
}

} // namespace corvint
