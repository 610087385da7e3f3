/*
 * Draws a legend entry as a short horizontal stroke followed by text, both centred on the widget's
 * height. The widget has a fixed size policy, so its width follows the text through sizeHint().
 * Measuring and painting share keyFont() and the same constants, which must agree or the text
 * would be cut.
 */
#include "ui/pages/performance/Key.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvint {

namespace {

constexpr qreal kSwatch = 14;
constexpr qreal kThickness = 2;
constexpr qreal kSpacing = 6;

QFont keyFont()
{
    return withMonospacedDigits(uiFont(12));
}

} // namespace

Key::Key(bool dashed, QWidget *parent) : QWidget(parent), m_dashed(dashed)
{
    Accessibility::setRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Key::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The layout has to ask for the size again, or a longer text would be painted into the old
    // width.
    updateGeometry();
    update();
}

QPen Key::pen() const
{
    QColor color = DynamicColor::accent().resolve(this);
    color.setAlphaF(m_dashed ? 0.6f : 1.0f);
    QPen pen(color, kThickness);
    // Flat caps keep dashes at their exact length; square ones would add 1 at each end and nearly
    // close the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Dashes of 3 and gaps of 2.5 fill the 14 wide swatch exactly: 3 + 2.5 + 3 + 2.5 + 3, so it
    // starts and ends on a full dash.
    if (m_dashed)
        pen.setDashPattern({3 / kThickness, 2.5 / kThickness}); // Qt measures dashes in pen widths
    return pen;
}

QSize Key::sizeHint() const
{
    const QFontMetricsF metrics(keyFont());
    return {static_cast<int>(std::ceil(kSwatch + kSpacing + metrics.horizontalAdvance(m_text))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void Key::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal mid = height() / 2.0;
    painter.setPen(pen());
    painter.drawLine(QPointF(0, mid), QPointF(kSwatch, mid));
    const QFontMetricsF metrics(keyFont());
    painter.setFont(keyFont());
    painter.setPen(DynamicColor::secondaryLabel().resolve(this));
    painter.drawText(QPointF(kSwatch + kSpacing, (height() - metrics.height()) / 2 + metrics.ascent()), m_text);
}

} // namespace corvint
