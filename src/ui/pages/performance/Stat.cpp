/*
 * Paints a caption with its value beneath it and sizes the widget to fit both. The size hint and
 * the painting take their fonts and spacing from the same helpers, so a change to the arithmetic
 * of one has to be made in the other. A new value always repaints, but asks for a new layout only
 * when its width differs.
 */
#include "ui/pages/performance/Stat.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

constexpr qreal kSpacing = 1;

QFont labelFont()
{
    return uiFont(11);
}

QFont valueFont()
{
    return withMonospacedDigits(uiFont(13, QFont::Medium));
}

} // namespace

Stat::Stat(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    Accessibility::setRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Stat::setValue(const QString &value)
{
    if (value == m_value)
        return;
    // True for a narrower value too, so the widget also shrinks.
    const bool wider =
        QFontMetricsF(valueFont()).horizontalAdvance(value) != QFontMetricsF(valueFont()).horizontalAdvance(m_value);
    m_value = value;
    if (wider)
        updateGeometry();
    update();
}

QSize Stat::sizeHint() const
{
    const QFontMetricsF label(labelFont());
    const QFontMetricsF value(valueFont());
    const qreal width = std::max(label.horizontalAdvance(m_label), value.horizontalAdvance(m_value));
    // Rounded up, because truncating would cut into the text: 30.2 becomes 31.
    return {static_cast<int>(std::ceil(width)),
            static_cast<int>(std::ceil(label.height() + kSpacing + value.height()))};
}

void Stat::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetricsF label(labelFont());
    painter.setFont(labelFont());
    painter.setPen(DynamicColor::secondaryLabel().resolve(this));
    painter.drawText(QPointF(0, label.ascent()), m_label);
    const QFontMetricsF value(valueFont());
    painter.setFont(valueFont());
    painter.setPen(DynamicColor::label().resolve(this));
    // drawText() takes the baseline, hence the ascent on top of the line's offset.
    painter.drawText(QPointF(0, label.height() + kSpacing + value.ascent()), m_value);
}

} // namespace corvint
