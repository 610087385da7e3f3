#pragma once

#include <QRectF>

class QPainter;
class QWidget;

// The mark of the keyboard focus on the app's own drawn controls: an accent outline inside the given shape. Drawn
// only while the widget has the focus.
namespace corvint::FocusRing {

void paint(QPainter &painter, const QWidget &widget, const QRectF &shape, qreal radius);

} // namespace corvint::FocusRing
