/*
 * Keeps one painted picture in device pixels and copies the asked-for parts of it, so a shape is
 * painted again only when its size, pixel ratio or key changes. prepare() comes before draw(),
 * which does nothing while there is no picture.
 */
#include "ui/ShapeCache.h"

#include <QPainter>
#include <QtMath>

namespace corvint {

void ShapeCache::prepare(const QSize &size, qreal dpr, const Key &key, const std::function<void(QPainter &)> &paint)
{
    const QSize device(qCeil(size.width() * dpr), qCeil(size.height() * dpr));
    if (!m_picture.isNull() && m_picture.size() == device && m_picture.devicePixelRatio() == dpr && m_key == key)
        return;
    m_key = key;
    m_picture = QPixmap(device);
    m_picture.setDevicePixelRatio(dpr);
    m_picture.fill(Qt::transparent);
    QPainter painter(&m_picture);
    paint(painter);
}

void ShapeCache::draw(QPainter &painter, const QRegion &region) const
{
    if (m_picture.isNull())
        return;
    // Source rectangles count device pixels: at ratio 2, a part at (10, 4) reads from (20, 8).
    const qreal dpr = m_picture.devicePixelRatio();
    for (const QRect &part : region)
        painter.drawPixmap(QRectF(part), m_picture,
                           QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr));
}

QRegion ShapeCache::edgeBand(const QRect &rect, qreal radius)
{
    // Radius 7.5 gives 10: whole 10 by 10 corners, joined by edges 2 wide.
    const int corner = qCeil(radius) + 2;
    QRegion band(rect);
    band -= QRegion(rect.adjusted(2, corner, -2, -corner));
    band -= QRegion(rect.adjusted(corner, 2, -corner, -2));
    return band;
}

} // namespace corvint
