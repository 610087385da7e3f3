/*
 * Shows text in a colour worked out from the parent's palette: a new colour, a palette change or a
 * new parent leads to recolor(), which writes the result into the label's own palette.
 */
#include "ui/kit/ToneLabel.h"

#include <QEvent>

#include <utility>

namespace corvint {

ToneLabel::ToneLabel(const QString &text, const QFont &font, DynamicColor color, QWidget *parent)
    : QLabel(parent), m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    recolor();
}

void ToneLabel::setColor(DynamicColor color)
{
    m_color = std::move(color);
    recolor();
}

QColor ToneLabel::resolvedColor() const
{
    // Resolved from the surroundings: the label's own text colour is already the result.
    return m_color.resolve(parentWidget());
}

void ToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
}

void ToneLabel::recolor()
{
    // setPalette() below comes back through changeEvent(), and the flag ends that round.
    if (m_recoloring || !m_color.isValid())
        return;
    m_recoloring = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, resolvedColor());
    setPalette(p);
    m_recoloring = false;
}

} // namespace corvint
