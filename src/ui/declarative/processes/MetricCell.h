#pragma once

#include "ui/kit/DynamicColor.h"

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace corvint {

// One figure of a process row over its small bar, both emphasised by how heavy the figure is.
struct MetricCell {
    enum class Level { quiet, low, normal, heavy };

    static constexpr qreal meterWidth = 44;
    static constexpr qreal meterHeight = 2.5;

    QString text;
    // Normally 0 to 1; the meter clamps it.
    double fraction = 0;
    Level level = Level::normal;

    // The bar's fill: none below 3 %, so near-idle figures don't flicker a sliver.
    double barFill() const;
    QFont font() const;
    DynamicColor textColor() const;
    double barOpacity() const;

    // Right-aligned in `column`, centred vertically.
    void paint(QPainter &painter, const QRectF &column, const QWidget *context) const;

    bool operator==(const MetricCell &) const = default;
};

} // namespace corvint
