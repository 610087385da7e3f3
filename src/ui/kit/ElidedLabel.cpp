/*
 * Keeps the full text apart from the shown one: the width hint measures the full text, so
 * shortening what is shown never changes the width asked for.
 */
#include "ui/kit/ElidedLabel.h"

namespace corvint {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QFont &font, DynamicColor color, QWidget *parent)
    : ToneLabel(QString(), font, std::move(color), parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    ToneLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // Cut from m_full rather than from text(), so a label that widens again gets its letters back.
    const QString shown = fontMetrics().elidedText(m_full, m_mode, width());
    if (shown != text())
        setText(shown);
}

} // namespace corvint
