/*
 * Renders one stored readout through Qt's icon engine interface, at the size the caller asks for.
 * Both drawing routes cut the requested area down to its shorter side, note that side through the
 * shared integer when there is one, and let MenuBarReadout produce the marks. The size queries
 * draw nothing and leave the integer alone.
 */
#include "ui/tray/ReadoutIconEngine.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace corvint {

ReadoutIconEngine::ReadoutIconEngine(MenuBarReadout::SquareReadout readout, std::shared_ptr<int> drawnSide)
    : m_readout(readout), m_drawnSide(std::move(drawnSide))
{}

void ReadoutIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int logical = std::min(rect.width(), rect.height());
    if (logical <= 0)
        return;
    // A 24 by 22 rectangle at ratio 2 gives logical 22, side 44 and an origin one unit in from the
    // left.
    const int side = qRound(logical * ratio);
    if (m_drawnSide)
        *m_drawnSide = side;
    const QPoint origin(rect.x() + (rect.width() - logical) / 2, rect.y() + (rect.height() - logical) / 2);
    if (ratio == 1.0 && side >= 8) {
        // Straight onto the tray's window: no square of its own to fill, paint and copy on every tick.
        painter->save();
        painter->translate(origin);
        MenuBarReadout::paint(*painter, MenuBarReadout::squareMarks(m_readout, side));
        painter->restore();
        return;
    }
    QImage image = MenuBarReadout::square(m_readout, side);
    // Makes 44 pixels at ratio 2 cover 22 units; untagged, the image would be drawn twice too
    // large.
    image.setDevicePixelRatio(ratio);
    painter->drawImage(origin, image);
}

QPixmap ReadoutIconEngine::pixmap(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int side = std::min(size.width(), size.height());
    if (side <= 0)
        return {};
    if (m_drawnSide)
        *m_drawnSide = side;
    return QPixmap::fromImage(MenuBarReadout::square(m_readout, side));
}

QSize ReadoutIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

QList<QSize> ReadoutIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int side : MenuBarReadout::squareSizes())
        sizes << QSize(side, side);
    return sizes;
}

QIconEngine *ReadoutIconEngine::clone() const
{
    // The clone shares the integer, so drawings by copies of the icon still report to the same
    // place.
    return new ReadoutIconEngine(m_readout, m_drawnSide);
}

QString ReadoutIconEngine::key() const
{
    return QStringLiteral("corvint.readout");
}

} // namespace corvint
