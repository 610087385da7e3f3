/*
 * Paints a push button as bare text, darker while pressed and faded when disabled, and sizes it by
 * that text instead of by the style's button frame.
 */
#include "ui/kit/LinkButton.h"

#include <QPainter>

namespace corvint {

LinkButton::LinkButton(const QString &text, const QFont &font, QWidget *parent) : QPushButton(text, parent)
{
    setFlat(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Repainted as the pointer comes and goes, for the underline.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text 50 wide and 16 high asks for 52 x 18, one spare pixel on each side once centred.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor color = palette().color(QPalette::Link);
    if (isDown())
        color = color.darker(130);
    if (!isEnabled())
        color.setAlphaF(0.4f);
    p.setPen(color);
    QFont f = font();
    f.setUnderline(underMouse() && isEnabled());
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace corvint
