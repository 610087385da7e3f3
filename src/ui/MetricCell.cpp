/*
 * Paints one figure of a column as right-aligned text with a small meter under it. The level sets
 * the text's weight and colour and the meter's opacity, while the fraction sets only how full the
 * meter is.
 */
#include "ui/MetricCell.h"

#include "ui/DS.h"
#include "ui/Meter.h"

#include <QFontMetricsF>
#include <QPainter>

namespace corvint {

namespace {

constexpr qreal kGap = 4;
constexpr qreal kTopInset = 3;

} // namespace

double MetricCell::barFill() const
{
    // Slivers are dropped: 0.02 draws an empty meter, 0.03 is drawn as it is.
    return fraction < 0.03 ? 0 : fraction;
}

QFont MetricCell::font() const
{
    QFont f = DS::figure();
    if (level == Level::heavy)
        f.setWeight(QFont::DemiBold);
    return f;
}

DynamicColor MetricCell::textColor() const
{
    switch (level) {
    case Level::quiet:
        return DynamicColor::tertiaryLabel();
    case Level::low:
        return DynamicColor::secondaryLabel();
    case Level::normal:
    case Level::heavy:
        break;
    }
    return DynamicColor::label();
}

double MetricCell::barOpacity() const
{
    return level == Level::quiet ? 0.4 : 1;
}

void MetricCell::paint(QPainter &p, const QRectF &column, const QWidget *context) const
{
    const QFont f = font();
    const QFontMetricsF metrics(f);
    const qreal stack = kTopInset + metrics.height() + kGap + meterHeight;
    // Text, gap and meter are centred together with the top inset, which is then skipped to reach
    // the text.
    const qreal top = column.top() + (column.height() - stack) / 2 + kTopInset;
    p.setFont(f);
    p.setPen(textColor().resolve(context));
    const QString shown = metrics.elidedText(text, Qt::ElideRight, column.width(), Qt::TextSingleLine);
    p.drawText(QRectF(column.left(), top, column.width(), metrics.height()), Qt::AlignVCenter | Qt::AlignRight, shown);
    const QRectF meter(column.right() - meterWidth, top + metrics.height() + kGap, meterWidth, meterHeight);
    p.save();
    // Multiplying keeps an opacity the caller has set: 0.5 becomes 0.2 for a quiet cell. The save
    // and restore confine it to the meter.
    p.setOpacity(p.opacity() * barOpacity());
    paintMeter(p, meter, barFill(), DynamicColor::accent().resolve(context), context);
    p.restore();
}

} // namespace corvint
