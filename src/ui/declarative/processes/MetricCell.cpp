/*
 * Draws one figure and its bar for a process row, with looks derived from the cell's level and
 * fraction. paint() asks the small const methods for font, colour, fill and opacity, then places
 * both parts. Text that fits its column goes through the static layout cache; wider text is elided
 * and drawn without it.
 */
#include "ui/declarative/processes/MetricCell.h"

#include "ui/kit/DS.h"
#include "ui/kit/Meter.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

#include <array>

namespace corvint {

namespace {

constexpr qreal kGap = 4;
constexpr qreal kTopInset = 3;

// The same few figures ("0.0%", "0 KB/s") stand in many rows tick after tick: each is laid out once per font and
// then only drawn. A cell uses one of two weights, so two fonts are kept. Main thread only.
const QStaticText &laidOut(const QString &text, const QFont &font)
{
    struct Texts {
        QFont font;
        QCache<QString, QStaticText> laid{1024};
    };
    static std::array<Texts, 2> fonts;
    static std::size_t oldest = 0;
    Texts *texts = nullptr;
    for (Texts &kept : fonts) {
        if (kept.font == font)
            texts = &kept;
    }
    if (!texts) {
        // The slots are replaced in turn, 0, 1, 0. The old layouts were prepared for the former
        // font, so they go with it.
        texts = &fonts[oldest];
        oldest = (oldest + 1) % fonts.size();
        texts->font = font;
        texts->laid.clear();
    }
    if (QStaticText *found = texts->laid.object(text))
        return *found;
    auto *made = new QStaticText(text);
    made->setTextFormat(Qt::PlainText);
    made->setPerformanceHint(QStaticText::AggressiveCaching);
    made->prepare(QTransform(), font);
    // The cache owns the layout and may delete it on a later insert, so the returned reference is
    // for immediate drawing.
    texts->laid.insert(text, made);
    return *made;
}

} // namespace

double MetricCell::barFill() const
{
    // 0.029 gives 0, while 0.03 stays 0.03.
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
    // With text 15 high the stack is 3 + 15 + 4 + 2.5 = 24.5; in a column 40 high the text then
    // starts 7.75 + 3 = 10.75 below the top.
    const qreal stack = kTopInset + metrics.height() + kGap + meterHeight;
    const qreal top = column.top() + (column.height() - stack) / 2 + kTopInset;
    p.setFont(f);
    p.setPen(textColor().resolve(context));
    const QStaticText &laid = laidOut(text, f);
    if (laid.size().width() <= column.width()) {
        p.drawStaticText(
            QPointF(column.right() - laid.size().width(), top + (metrics.height() - laid.size().height()) / 2), laid);
    } else {
        const QString shown = metrics.elidedText(text, Qt::ElideRight, column.width(), Qt::TextSingleLine);
        p.drawText(QRectF(column.left(), top, column.width(), metrics.height()), Qt::AlignVCenter | Qt::AlignRight,
                   shown);
    }
    const QRectF meter(column.right() - meterWidth, top + metrics.height() + kGap, meterWidth, meterHeight);
    p.save();
    // Multiplied, so an opacity set by the caller still counts.
    p.setOpacity(p.opacity() * barOpacity());
    paintMeter(p, meter, barFill(), DynamicColor::accent().resolve(context), context);
    p.restore();
}

} // namespace corvint
