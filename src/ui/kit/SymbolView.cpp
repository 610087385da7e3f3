#include "ui/kit/SymbolView.h"

#include "ui/kit/Icons.h"

#include <QPainter>

namespace corvint {

SymbolView::SymbolView(const QString &symbol, qreal size, QFont::Weight weight, DynamicColor color, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_weight(weight), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(DynamicColor color)
{
    m_color = std::move(color);
    update();
}

void SymbolView::setScale(qreal scale)
{
    m_scale = scale;
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = Icons::symbolSide(m_size);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    const QPixmap glyph = Icons::symbol(m_symbol, m_size, m_weight, m_color.resolve(this));
    if (glyph.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = glyph.deviceIndependentSize() * m_scale;
    const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
    painter.drawPixmap(target, glyph, QRectF(glyph.rect()));
}

} // namespace corvint
