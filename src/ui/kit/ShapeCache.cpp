#include "ui/kit/ShapeCache.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvint {

namespace {

// Qt's raster engine hands a fill or blend of 96 lines or more to worker threads and waits for them: for the narrow
// bands drawn here the hand-off costs far more than the pixels, so tall parts go in shorter slices. Whole device rows
// per slice, so that slicing adds no seam at a fractional scale.
int sliceRows(qreal dpr)
{
    int rows = std::max(1, static_cast<int>(64 / dpr));
    for (int candidate = rows; candidate > 1; --candidate) {
        if (std::abs(candidate * dpr - std::round(candidate * dpr)) < 1e-6)
            return candidate;
    }
    return rows;
}

} // namespace

void ShapeCache::prepare(const QSize &size, qreal dpr, const Key &key, const std::function<void(QPainter &)> &paint)
{
    const QSize device(qCeil(size.width() * dpr), qCeil(size.height() * dpr));
    if (!m_pieces.empty() && m_dpr == dpr && m_key == key && (m_device == device || stretch(size, device)))
        return;
    m_key = key;
    m_size = size;
    m_device = device;
    m_dpr = dpr;
    m_pieces.clear();
    m_middle = QRect();
    if (device.isEmpty())
        return;
    // Drawn whole, then cut: the whole picture lives only for this call.
    QImage whole(device, QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(dpr);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        paint(painter);
    }
    keep(whole, size);
}

void ShapeCache::keep(const QImage &whole, const QSize &size)
{
    const qreal dpr = m_dpr;
    const int w = size.width();
    const int h = size.height();
    const int rim = qCeil(m_key.radius) + 2;
    auto piece = [&](const QRect &logical, const QRect &device, Piece::Fit fit = Piece::Fit::Fixed) {
        QPixmap pixels = QPixmap::fromImage(whole.copy(device));
        pixels.setDevicePixelRatio(dpr);
        m_pieces.push_back({logical, device.topLeft(), std::move(pixels), fit});
    };
    // A side whose rows are all alike is kept as enough of them for one slice, whatever its length.
    auto side = [&](const QRect &logical, const QRect &device) {
        const int bytes = device.width() * 4;
        const auto *first = whole.constScanLine(device.top()) + device.left() * 4;
        for (int y = device.top() + 1; y <= device.bottom(); ++y) {
            if (std::memcmp(whole.constScanLine(y) + device.left() * 4, first, bytes) != 0)
                return false;
        }
        QImage strip(device.width(), qCeil(sliceRows(dpr) * dpr) + 2, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < strip.height(); ++y)
            std::memcpy(strip.scanLine(y), first, bytes);
        QPixmap pixels = QPixmap::fromImage(strip);
        pixels.setDevicePixelRatio(dpr);
        m_pieces.push_back({logical, device.topLeft(), std::move(pixels), Piece::Fit::Stretches});
        return true;
    };
    const QRect all(QPoint(0, 0), whole.size());
    if (2 * rim < w && 2 * rim < h) {
        // Every device pixel the logical middle touches, so that a fill there gives the pixels a copy would.
        const int near = qFloor(rim * dpr);
        const int rimEnd = qCeil(rim * dpr);
        const int farX = qFloor((w - rim) * dpr);
        const int farY = qFloor((h - rim) * dpr);
        const int right = std::min(all.width(), qCeil((w - rim) * dpr));
        const int bottom = std::min(all.height(), qCeil((h - rim) * dpr));
        const QRgb colour = reinterpret_cast<const QRgb *>(whole.constScanLine(near))[near];
        bool uniform = qAlpha(colour) == 0 || qAlpha(colour) == 255;
        for (int y = near; uniform && y < bottom; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
            uniform = std::all_of(row + near, row + right, [colour](QRgb pixel) { return pixel == colour; });
        }
        if (uniform) {
            m_middle = QRect(rim, rim, w - 2 * rim, h - 2 * rim);
            m_middleColor = QColor::fromRgba(colour);
            piece(QRect(0, 0, w, rim), QRect(0, 0, all.width(), rimEnd));
            piece(QRect(0, h - rim, w, rim), QRect(0, farY, all.width(), all.height() - farY),
                  Piece::Fit::FollowsBottom);
            const QRect leftSide(0, rim, rim, h - 2 * rim);
            const QRect leftDevice(0, near, rimEnd, bottom - near);
            const QRect rightSide(w - rim, rim, rim, h - 2 * rim);
            const QRect rightDevice(farX, near, all.width() - farX, bottom - near);
            if (!side(leftSide, leftDevice) || !side(rightSide, rightDevice)) {
                m_pieces.resize(2);
                piece(leftSide, leftDevice);
                piece(rightSide, rightDevice);
            }
            return;
        }
    }
    piece(QRect(0, 0, w, h), all);
}

bool ShapeCache::stretch(const QSize &size, const QSize &device)
{
    const bool straight = std::any_of(m_pieces.begin(), m_pieces.end(),
                                      [](const Piece &piece) { return piece.fit == Piece::Fit::Stretches; });
    const int rim = qCeil(m_key.radius) + 2;
    const int grow = size.height() - m_size.height();
    const qreal rows = grow * m_dpr;
    // Whole device rows, or the bottom rim's anti-aliasing would fall differently.
    if (!straight || size.width() != m_size.width() || device.width() != m_device.width() || 2 * rim >= size.height() ||
        std::abs(rows - std::round(rows)) > 1e-9 || device.height() - m_device.height() != qRound(rows))
        return false;
    for (Piece &piece : m_pieces) {
        if (piece.fit == Piece::Fit::FollowsBottom) {
            piece.logical.translate(0, grow);
            piece.origin.ry() += qRound(rows);
        } else if (piece.fit == Piece::Fit::Stretches) {
            piece.logical.setHeight(piece.logical.height() + grow);
        }
    }
    m_middle.setHeight(m_middle.height() + grow);
    m_size = size;
    m_device = device;
    return true;
}

qint64 ShapeCache::keptBytes() const
{
    qint64 bytes = 0;
    for (const Piece &piece : m_pieces)
        bytes += static_cast<qint64>(piece.pixels.width()) * piece.pixels.height() * piece.pixels.depth() / 8;
    return bytes;
}

void ShapeCache::draw(QPainter &painter, const QRegion &region) const
{
    if (m_pieces.empty())
        return;
    const qreal dpr = m_dpr;
    const int rows = sliceRows(dpr);
    auto sliced = [rows](const QRect &part, const auto &paint) {
        for (int top = part.top(); top <= part.bottom(); top += rows)
            paint(QRect(part.left(), top, part.width(), std::min(rows, part.bottom() + 1 - top)));
    };
    // The middle is a fill, several times faster than blending the same pixels, or nothing when clear.
    if (!m_middle.isEmpty() && m_middleColor.alpha() == 255) {
        for (const QRect &part : region &m_middle)
            sliced(part, [&](const QRect &slice) { painter.fillRect(slice, m_middleColor); });
    }
    for (const Piece &piece : m_pieces) {
        for (const QRect &part : region &piece.logical)
            sliced(part, [&](const QRect &slice) {
                qreal y = slice.y() * dpr - piece.origin.y();
                // Any row of a side will do; only the fraction places the slice as the whole picture would.
                if (piece.fit == Piece::Fit::Stretches)
                    y -= std::floor(y);
                painter.drawPixmap(
                    QRectF(slice), piece.pixels,
                    QRectF(slice.x() * dpr - piece.origin.x(), y, slice.width() * dpr, slice.height() * dpr));
            });
    }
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
