/*
 * Animates a label from one text to the next by moving only the characters that differ. roll
 * stores the new text at once, splits old and new into shared ends and a changed middle, and
 * restarts the animation, whose progress drives each repaint. While it runs, paintEvent places the
 * parts itself; otherwise the base label paints the text.
 */
#include "ui/kit/NumericText.h"

#include "ui/kit/DS.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace corvint {

NumericText::NumericText(const QString &text, const QFont &font, DynamicColor color, QWidget *parent)
    : ToneLabel(text, font, std::move(color), parent), m_motion(new QVariantAnimation(this))
{
    m_motion->setDuration(DS::spring().durationMs());
    m_motion->setEasingCurve(DS::spring().curve());
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    // By now the animation no longer counts as running, so this repaint goes back to the base
    // label's own painting.
    connect(m_motion, &QAbstractAnimation::finished, this, [this] {
        m_progress = 1;
        update();
    });
}

NumericText::Change NumericText::change(const QString &from, const QString &to)
{
    const qsizetype shorter = std::min(from.size(), to.size());
    qsizetype head = 0;
    while (head < shorter && from[head] == to[head])
        ++head;
    // The tail may use only what the head left of the shorter text, so the two never overlap. From
    // "11" to "111" the head is "11", the tail is empty and "1" rolls in; from "1,204" to "1,304"
    // the head is "1,", "2" becomes "3" and the tail is "04".
    qsizetype tail = 0;
    while (tail < shorter - head && from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
        ++tail;
    return {to.left(head), from.mid(head, from.size() - head - tail), to.mid(head, to.size() - head - tail),
            to.right(tail)};
}

void NumericText::roll(const QString &text)
{
    if (text == this->text())
        return;
    const QString old = this->text();
    setText(text);
    // text() already holds the new value, so a hidden label only has to drop any roll under way.
    if (!isVisible()) {
        m_motion->stop();
        m_progress = 1;
        return;
    }
    // A roll under way starts over from the text it was heading for.
    m_change = change(old, text);
    m_progress = 0;
    m_motion->stop();
    m_motion->start();
    update();
}

bool NumericText::isRolling() const
{
    return m_motion->state() == QAbstractAnimation::Running;
}

QAbstractAnimation *NumericText::animation() const
{
    return m_motion;
}

void NumericText::paintEvent(QPaintEvent *event)
{
    if (!isRolling()) {
        ToneLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRectF box = contentsRect();
    const QFontMetricsF metrics(font());
    // Widths and opacities need a share from 0 to 1, while the vertical offsets below use the raw
    // progress and so follow the curve even where it passes 1.
    const double shown = std::clamp(m_progress, 0.0, 1.0);
    const double head = metrics.horizontalAdvance(m_change.head);
    const double from = metrics.horizontalAdvance(m_change.from);
    const double to = metrics.horizontalAdvance(m_change.to);
    // The changing part widens or narrows as it rolls, pushing what follows along.
    const double middle = from + (to - from) * shown;
    const double width = head + middle + metrics.horizontalAdvance(m_change.tail);
    double x = box.left();
    if (alignment() & Qt::AlignRight)
        x = box.right() - width;
    else if (alignment() & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
    auto draw = [&](double left, double dy, const QString &part) {
        p.drawText(QRectF(left, box.top() + dy, box.width(), box.height()), flags, part);
    };
    draw(x, 0, m_change.head);
    const double rise = metrics.height();
    p.save();
    // Clipping to the label's height makes the parts vanish at its edges; the wider of the two
    // middles sets the width, so neither is cut short.
    p.setClipRect(QRectF(x + head, box.top(), std::max(from, to), box.height()));
    p.setOpacity(1 - shown);
    // With a line height of 16 and a progress of 0.25, the old part stands 4 above its place and
    // the new one 12 below.
    draw(x + head, -rise * m_progress, m_change.from);
    p.setOpacity(shown);
    draw(x + head, rise * (1 - m_progress), m_change.to);
    p.restore();
    // Drawn after the restore, so the tail is neither clipped nor faded.
    draw(x + head + middle, 0, m_change.tail);
}

} // namespace corvint
