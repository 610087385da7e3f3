#include "ui/kit/Spinner.h"

#include "ui/kit/DynamicColor.h"

#include <QPainter>

namespace corvint {

Spinner::Spinner(Size size, QWidget *parent) : QWidget(parent)
{
    const int side = size == Size::mini ? 12 : 16;
    setFixedSize(side, side);
    m_turn.setStartValue(0);
    m_turn.setEndValue(kTicks);
    m_turn.setDuration(800);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const int step = value.toInt() % kTicks;
        if (step != m_step) {
            m_step = step;
            update();
        }
    });
}

void Spinner::showEvent(QShowEvent *)
{
    m_turn.start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_turn.stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = DynamicColor::label().resolve(this);
    const QPointF centre = QRectF(rect()).center();
    const qreal outer = width() / 2.0 - 0.5;
    const qreal pen = width() > 12 ? 1.8 : 1.4;
    for (int i = 0; i < kTicks; ++i) {
        // The leading tick is the strongest; the ones behind it fade.
        const int age = (m_step - i + kTicks) % kTicks;
        QColor tick = base;
        tick.setAlphaF(static_cast<float>(0.2 + 0.8 * (1.0 - static_cast<double>(age) / kTicks)));
        painter.setPen(QPen(tick, pen, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.translate(centre);
        painter.rotate(360.0 * i / kTicks);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        painter.restore();
    }
}

} // namespace corvint
