#pragma once

#include <QColor>
#include <QPixmap>
#include <QRegion>

#include <functional>

class QPainter;

namespace corvint {

// A shape drawn once per size, scale, colours and radius, then copied where a repaint needs it. Rounded fills and
// edges rasterised again at every repaint of what lies under them (rows, charts) cost more than that content.
class ShapeCache {
public:
    struct Key {
        QColor first;
        QColor second;
        qreal radius = 0;
        bool operator==(const Key &) const = default;
    };

    // Draws the picture anew with `paint` (device-independent pixels, transparent to start) when anything changed.
    void prepare(const QSize &size, qreal dpr, const Key &key, const std::function<void(QPainter &)> &paint);
    // Copies the picture into the part of `region` it covers, at the painter's origin.
    void draw(QPainter &painter, const QRegion &region) const;

    // The band along the sides and round the corners of `rect` where an edge of that corner radius lies.
    static QRegion edgeBand(const QRect &rect, qreal radius);

private:
    // The widest band of whole rows that is one opaque colour, found around the middle.
    void findSolidBand();

    QPixmap m_picture;
    Key m_key;
    QRect m_solid;
    QColor m_solidColor;
};

} // namespace corvint
