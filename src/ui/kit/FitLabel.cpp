#include "ui/kit/FitLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

qreal widthOf(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QFont scaled(const QFont &font, qreal scale)
{
    QFont f = font;
    if (font.pointSizeF() > 0)
        f.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        f.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
    return f;
}

} // namespace

FitLabel::FitLabel(QWidget *parent) : QWidget(parent), m_font(QWidget::font())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

FitLabel::FitLabel(const QString &text, const QFont &font, DynamicColor color, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

FitLabel::Fit FitLabel::fit(const QString &text, const QFont &font, int width, qreal minimumScale)
{
    return fit(text, font, widthOf(text, font), width, minimumScale);
}

FitLabel::Fit FitLabel::fit(const QString &text, const QFont &font, qreal natural, int width, qreal minimumScale)
{
    if (natural <= width || text.isEmpty())
        return {font, text, 1};
    const qreal least = std::clamp(minimumScale, 0.1, 1.0);
    // Glyph widths don't scale exactly with the size, so step down from the proportional guess until it fits.
    qreal scale = std::max(least, width / natural);
    for (;;) {
        const QFont f = scaled(font, scale);
        if (widthOf(text, f) <= width)
            return {f, text, scale};
        if (scale <= least)
            break;
        scale = std::max(least, scale - 0.02);
    }
    const QFont smallest = scaled(font, least);
    return {smallest, QFontMetricsF(smallest).elidedText(text, Qt::ElideRight, std::max(width, 0)), least};
}

void FitLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Measuring a text shapes it, the costly part of a label that changes every second: each text is measured once.
    const qreal natural = widthOf(text, m_font);
    const bool wider = natural != naturalWidth();
    m_text = text;
    m_naturalWidth = natural;
    invalidate();
    if (wider)
        updateGeometry();
}

void FitLabel::setFont(const QFont &font)
{
    m_font = font;
    m_naturalWidth.reset();
    invalidate();
    updateGeometry();
}

void FitLabel::setColor(DynamicColor color)
{
    m_color = std::move(color);
    update();
}

void FitLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void FitLabel::setMinimumScale(qreal scale)
{
    m_minimumScale = scale;
    invalidate();
}

const FitLabel::Fit &FitLabel::currentFit() const
{
    // A hidden widget gets its resize event only when shown: the width is checked here too.
    if (!m_fitValid || m_fitWidth != width()) {
        m_fit = fit(m_text, m_font, naturalWidth(), width(), m_minimumScale);
        m_fitValid = true;
        m_fitWidth = width();
    }
    return m_fit;
}

qreal FitLabel::naturalWidth() const
{
    if (!m_naturalWidth)
        m_naturalWidth = widthOf(m_text, m_font);
    return *m_naturalWidth;
}

QSize FitLabel::sizeHint() const
{
    return {static_cast<int>(std::ceil(naturalWidth())), static_cast<int>(std::ceil(QFontMetricsF(m_font).height()))};
}

QSize FitLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void FitLabel::paintEvent(QPaintEvent *)
{
    const Fit &f = currentFit();
    QPainter painter(this);
    painter.setFont(f.font);
    painter.setPen(m_color.resolve(this));
    painter.drawText(rect(), static_cast<int>(m_alignment) | Qt::TextSingleLine, f.text);
}

void FitLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    invalidate();
}

void FitLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void FitLabel::invalidate()
{
    m_fitValid = false;
    update();
}

} // namespace corvint
