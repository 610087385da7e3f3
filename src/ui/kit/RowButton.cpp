/*
 * Shows a symbol as a small round button and runs a callback when clicked. Entering and leaving
 * set a hover flag that adds the circle and swaps the tint for the label colour at the next
 * repaint. The click handler looks up the callback when it fires, so setAction can replace it
 * without a new connection.
 */
#include "ui/kit/RowButton.h"

#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"

#include <QPainter>

namespace corvint {

namespace {

constexpr qreal kSymbolPoints = 12.5;

} // namespace

RowButton::RowButton(const QString &symbol, const QString &help, DynamicColor tint, std::function<void()> action,
                     QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(std::move(tint)), m_action(std::move(action))
{
    setFixedSize(kSide, kSide);
    // Neither Tab nor a click moves the keyboard focus here, so it stays where the user was
    // working.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(help);
    setAccessibleName(help);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void RowButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void RowButton::setHelp(const QString &help)
{
    // The tooltip doubles as the store for the help text, and the accessible name is kept equal to
    // it.
    if (help == toolTip())
        return;
    setToolTip(help);
    setAccessibleName(help);
}

void RowButton::setTint(DynamicColor tint)
{
    m_tint = std::move(tint);
    update();
}

void RowButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, kSide, kSide);
    if (m_hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::track().resolve(this));
        painter.drawEllipse(square);
    }
    const QColor color = m_hover ? DynamicColor::label().resolve(this) : m_tint.resolve(this);
    const QPixmap glyph = Icons::symbol(m_symbol, kSymbolPoints, QFont::Medium, color);
    if (glyph.isNull())
        return;
    // The glyph may hold more pixels than it covers on a high-density screen: the target is
    // measured in logical units and centred, the source in the pixmap's own pixels.
    const QSizeF logical = glyph.deviceIndependentSize();
    painter.drawPixmap(QRectF(square.center() - QPointF(logical.width() / 2, logical.height() / 2), logical), glyph,
                       QRectF(glyph.rect()));
}

void RowButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void RowButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

bool RowButton::hitButton(const QPoint &pos) const
{
    // Measures from the middle of the pixel, so that all four sides behave alike. Pixel (12, 0)
    // gives 0.25 + 132.25 = 132.5, within 144, and counts; the corner (0, 0) gives 264.5 and does
    // not.
    const QPointF offset = QPointF(pos) + QPointF(0.5, 0.5) - QPointF(kSide / 2.0, kSide / 2.0);
    return offset.x() * offset.x() + offset.y() * offset.y() <= (kSide / 2.0) * (kSide / 2.0);
}

} // namespace corvint
