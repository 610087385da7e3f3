/*
 * Outlines a focused control in the accent colour, leaving the painter's state as it was.
 */
#include "ui/kit/FocusRing.h"

#include "ui/kit/DynamicColor.h"

#include <QPainter>
#include <QWidget>

namespace corvint::FocusRing {

namespace {

constexpr qreal kWidth = 2;

} // namespace

void paint(QPainter &painter, const QWidget &widget, const QRectF &shape, qreal radius)
{
    if (!widget.hasFocus())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DynamicColor::accent().resolve(&widget), kWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the pen's width: with 2, a radius of
    // 6 becomes 5.
    const qreal inset = kWidth / 2;
    painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.restore();
}

} // namespace corvint::FocusRing
