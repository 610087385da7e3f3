/*
 * Paints a horizontal share bar as two capsules, a track with a tinted fill over it. The setters
 * store their value and schedule a repaint; paintEvent then resolves the tint against the widget
 * and hands over to paintMeter, which gets the fill's width from meterFill. paintMeter needs no
 * Meter, so other painting code can draw the same bar in a rectangle of its own.
 */
#include "ui/kit/Meter.h"

#include "ui/kit/DS.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvint {

QRectF meterFill(double fraction, qreal width, qreal height)
{
    // std::max(0, NaN) would give 0; a NaN share is meant to fill the meter.
    double share = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    if (share <= 0)
        return {0, 0, 0, height};
    // Narrower than its height, the fill could not keep round ends. In a 100 by 6 meter a share of
    // 0.02 gives 2, widened to 6; 0.5 gives 50.
    return {0, 0, std::max(height, width * share), height};
}

void paintMeter(QPainter &painter, const QRectF &rect, double fraction, const QColor &tint, const QWidget *context)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = rect.height() / 2;
    painter.setBrush(DS::track().resolve(context));
    painter.drawRoundedRect(rect, radius, radius);
    const QRectF fill = meterFill(fraction, rect.width(), rect.height()).translated(rect.topLeft());
    if (fill.width() > 0) {
        painter.setBrush(tint);
        painter.drawRoundedRect(fill, radius, radius);
    }
    painter.restore();
}

Meter::Meter(double fraction, DynamicColor tint, qreal height, qreal width, QWidget *parent)
    : QWidget(parent), m_fraction(fraction), m_tint(std::move(tint)), m_height(height), m_width(width)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Meter::setFraction(double fraction)
{
    // NaN never equals itself, so without the second test setting NaN again would repaint.
    if (fraction == m_fraction || (std::isnan(fraction) && std::isnan(m_fraction)))
        return;
    m_fraction = fraction;
    update();
}

void Meter::setTint(DynamicColor tint)
{
    m_tint = std::move(tint);
    update();
}

void Meter::setMeterSize(qreal width, qreal height)
{
    m_width = width;
    m_height = height;
    // The size policy is fixed, so layouts take the new size from sizeHint and must be told to ask
    // again.
    updateGeometry();
    update();
}

QSize Meter::sizeHint() const
{
    return {qCeil(m_width), qCeil(m_height)};
}

void Meter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bar(0, (height() - m_height) / 2, m_width, m_height);
    paintMeter(painter, bar, m_fraction, m_tint.resolve(this), this);
}

} // namespace corvint
