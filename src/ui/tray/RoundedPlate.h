#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;
class QWidget;

namespace corvint {

// A filled rounded rectangle with an optional outline, the size of a widget, drawn into an image once per size,
// pixel ratio and colours and then copied in bands. The raster engine hands a translucent fill or a clipped copy of
// more than a few dozen lines to worker threads and waits for them; a panel repainted every tick pays more for those
// wake-ups than for the pixels.
class RoundedPlate {
public:
    struct Look {
        QColor fill;
        // No outline when invalid.
        QColor outline;
        qreal outlineWidth = 1;
        qreal radius = 0;
        // The rectangle's inset from the widget's edges (half the outline width keeps a hairline crisp).
        qreal inset = 0;

        bool operator==(const Look &) const = default;
    };

    // Draws the plate at the widget's origin with the painter's composition mode.
    void paint(QPainter &painter, const QWidget &widget, const Look &look);

    // The image the last paint used; null before the first.
    const QImage &image() const { return m_image; }

private:
    static constexpr int kBand = 32;

    QImage m_image;
    Look m_look;
};

} // namespace corvint
