#include "ui/pages/performance/BigFigure.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvint {

namespace {

constexpr qreal kSpacing = 6;

QFont valueFont()
{
    return withMonospacedDigits(uiFont(30, QFont::DemiBold));
}

QFont captionFont()
{
    return uiFont(12);
}

} // namespace

BigFigure::BigFigure(QWidget *parent) : QWidget(parent)
{
    Accessibility::setRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void BigFigure::set(const QString &value, const QString &caption, bool alert)
{
    if (value == m_value && caption == m_caption && alert == m_alert)
        return;
    const bool resize = value.size() != m_value.size() || caption != m_caption;
    m_value = value;
    m_caption = caption;
    m_alert = alert;
    if (resize)
        updateGeometry();
    update();
}

QColor BigFigure::valueColor() const
{
    return (m_alert ? DS::critical() : DynamicColor::label()).resolve(this);
}

QColor BigFigure::captionColor() const
{
    return DynamicColor::secondaryLabel().resolve(this);
}

QSize BigFigure::sizeHint() const
{
    const QFontMetricsF big(valueFont());
    const QFontMetricsF small(captionFont());
    const qreal width = big.horizontalAdvance(m_value) + kSpacing + small.horizontalAdvance(m_caption);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(big.height()))};
}

void BigFigure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont big = valueFont();
    const QFontMetricsF metrics(big);
    const qreal baseline = metrics.ascent();
    painter.setFont(big);
    painter.setPen(valueColor());
    painter.drawText(QPointF(0, baseline), m_value);
    painter.setFont(captionFont());
    painter.setPen(captionColor());
    painter.drawText(QPointF(metrics.horizontalAdvance(m_value) + kSpacing, baseline), m_caption);
}

} // namespace corvint
