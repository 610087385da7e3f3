#include "ui/kit/Switch.h"

#include "ui/kit/DS.h"
#include "ui/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace corvint {

Switch::Switch(Size size, QWidget *parent) : QAbstractButton(parent), m_size(size)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return m_size == Size::small ? QSize(32, 18) : QSize(26, 15);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = sizeHint();
    const QRectF track((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    const bool dark = Theme::isDark(this);
    QColor fill = isChecked() ? DS::good().resolve(this) : (dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30));
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5f);
    p.fillPath(capsule, fill);

    const qreal inset = 1.5;
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(knobRect);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace corvint
