#include "ui/kit/ShapeCache.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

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
    {
        QPainter painter(&m_picture);
        paint(painter);
    }
    findSolidBand();
}

void ShapeCache::findSolidBand()
{
    m_solid = QRect();
    const QImage image = m_picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    if (w == 0 || h == 0)
        return;
    auto uniform = [&](int y, QRgb colour) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        return std::all_of(row, row + w, [colour](QRgb pixel) { return pixel == colour; });
    };
    const int middle = h / 2;
    const QRgb colour = image.pixel(0, middle);
    if (qAlpha(colour) != 255 || !uniform(middle, colour))
        return;
    int top = middle;
    int bottom = middle;
    while (top > 0 && uniform(top - 1, colour))
        --top;
    while (bottom + 1 < h && uniform(bottom + 1, colour))
        ++bottom;
    // Whole logical rows only.
    const qreal dpr = m_picture.devicePixelRatio();
    const int first = qCeil(top / dpr);
    const int last = qFloor((bottom + 1) / dpr) - 1;
    if (first <= last) {
        m_solid = QRect(0, first, qFloor(w / dpr), last - first + 1);
        m_solidColor = QColor::fromRgba(colour);
    }
}

void ShapeCache::draw(QPainter &painter, const QRegion &region) const
{
    if (m_picture.isNull())
        return;
    const qreal dpr = m_picture.devicePixelRatio();
    // Where the picture is one opaque colour (a card's middle) a fill gives the same pixels several times faster
    // than blending them.
    QRegion rest = region;
    // Qt's raster engine hands a fill or blend of 96 lines or more to worker threads and waits for them: for the
    // narrow bands drawn here the hand-off costs far more than the pixels, so tall parts go in shorter slices.
    // Whole device rows per slice, so that slicing adds no seam at a fractional scale.
    int sliceRows = std::max(1, static_cast<int>(64 / dpr));
    for (int rows = sliceRows; rows > 1; --rows) {
        if (std::abs(rows * dpr - std::round(rows * dpr)) < 1e-6) {
            sliceRows = rows;
            break;
        }
    }
    auto sliced = [sliceRows](const QRect &part, const auto &paint) {
        for (int top = part.top(); top <= part.bottom(); top += sliceRows)
            paint(QRect(part.left(), top, part.width(), std::min(sliceRows, part.bottom() + 1 - top)));
    };
    if (!m_solid.isEmpty()) {
        for (const QRect &part : region &m_solid)
            sliced(part, [&](const QRect &slice) { painter.fillRect(slice, m_solidColor); });
        rest -= m_solid;
    }
    for (const QRect &part : rest)
        sliced(part, [&](const QRect &slice) {
            painter.drawPixmap(QRectF(slice), m_picture,
                               QRectF(slice.x() * dpr, slice.y() * dpr, slice.width() * dpr, slice.height() * dpr));
        });
}

QRegion ShapeCache::edgeBand(const QRect &rect, qreal radius)
{
    const int corner = qCeil(radius) + 2;
    QRegion band(rect);
    band -= QRegion(rect.adjusted(2, corner, -2, -corner));
    band -= QRegion(rect.adjusted(corner, 2, -corner, -2));
    return band;
}

} // namespace corvint
