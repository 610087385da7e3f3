#include "ui/kit/FitLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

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

FitLabel::~FitLabel() = default;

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
    invalidate();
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
    // A kept layout is of the fit's text in the painter's font as this device resolves it, which a move to another
    // screen may change.
    if (m_kept && (m_kept->text() != f.text || m_kept->font() != painter.font() ||
                   m_kept->textOption().textDirection() != painter.layoutDirection()))
        m_kept.reset();
    if (!m_kept && m_paintedFit && keepable(f, painter.layoutDirection())) {
        // Laid out as drawText lays out a single line, so that drawing it gives the same pixels.
        m_kept = std::make_unique<QTextLayout>(f.text, painter.font());
        QTextOption option;
        option.setTextDirection(painter.layoutDirection());
        option.setAlignment(Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        m_kept->setTextOption(option);
        m_kept->setCacheEnabled(true);
        m_kept->beginLayout();
        QTextLine line = m_kept->createLine();
        line.setLineWidth(width());
        line.setPosition(QPointF(0, 0));
        m_kept->endLayout();
    }
    m_paintedFit = true;
    m_drewKept = m_kept != nullptr;
    if (m_kept)
        drawKept(painter);
    else
        painter.drawText(rect(), static_cast<int>(m_alignment) | Qt::TextSingleLine, f.text);
}

bool FitLabel::keepable(const Fit &fit, Qt::LayoutDirection direction) const
{
    // What drawText rewrites before laying out (line breaks, tabs, length variants), mirrored alignment, justified
    // lines and drawn decorations are left to it.
    if (direction == Qt::RightToLeft || (m_alignment & Qt::AlignJustify) || fit.font.underline() ||
        fit.font.overline() || fit.font.strikeOut() || fit.text.isEmpty())
        return false;
    return std::none_of(fit.text.begin(), fit.text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x9c || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

void FitLabel::drawKept(QPainter &painter)
{
    // Placed where drawText places one line in the label's rectangle.
    const QTextLine line = m_kept->lineAt(0);
    const qreal height = line.ascent() + line.descent();
    const qreal advance = line.horizontalAdvance();
    qreal x = 0;
    qreal y = 0;
    if (m_alignment & Qt::AlignBottom)
        y = this->height() - height;
    else if (m_alignment & Qt::AlignVCenter)
        y = (this->height() - height) / 2;
    if (m_alignment & Qt::AlignRight)
        x = width() - advance;
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - advance) / 2;
    line.draw(&painter, QPointF(x, y));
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
    m_kept.reset();
    m_paintedFit = false;
    update();
}

} // namespace corvint
