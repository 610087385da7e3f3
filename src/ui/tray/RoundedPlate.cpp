#include "ui/tray/RoundedPlate.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>

namespace corvint {

void RoundedPlate::paint(QPainter &painter, const QWidget &widget, const Look &look)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (m_image.isNull() || m_image.size() != pixels || m_image.devicePixelRatio() != ratio || !(m_look == look)) {
        m_look = look;
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        if (!m_image.isNull()) {
            QPainter plate(&m_image);
            plate.setRenderHint(QPainter::Antialiasing);
            plate.setPen(look.outline.isValid() ? QPen(look.outline, look.outlineWidth) : QPen(Qt::NoPen));
            plate.setBrush(look.fill);
            const QRectF frame =
                QRectF(QPointF(0, 0), QSizeF(widget.size())).adjusted(look.inset, look.inset, -look.inset, -look.inset);
            plate.drawRoundedRect(frame, look.radius, look.radius);
        }
    }
    // In bands: a copy through a clip that isn't one rectangle goes line by line, and the engine hands more than
    // about 64 lines to its worker threads.
    const int height = widget.height();
    for (int y = 0; y < height; y += kBand) {
        const int band = std::min(kBand, height - y);
        painter.drawImage(QRectF(0, y, widget.width(), band), m_image,
                          QRectF(0, y * ratio, m_image.width(), band * ratio));
    }
}

} // namespace corvint
