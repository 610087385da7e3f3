#pragma once

#include <QColor>
#include <QPixmap>
#include <QRegion>

#include <functional>
#include <vector>

class QPainter;

namespace corvint {

// A shape drawn once per size, scale, colours and radius, then copied where a repaint needs it. Rounded fills and
// edges rasterised again at every repaint of what lies under them (rows, charts) cost more than that content.
//
// Only the band within the radius of the sides is kept as pixels when the rest is one colour, clear or opaque (a
// card's fill, a frame's middle): a window-sized frame would otherwise keep megabytes for a hairline. Where the sides
// are then straight, as a rounded rectangle's are, a picture of another height is the same one with its bottom rim
// moved and its sides stretched, so a card that grows and shrinks with its rows is not drawn again.
class ShapeCache {
public:
    struct Key {
        QColor first;
        QColor second;
        qreal radius = 0;
        bool operator==(const Key &) const = default;
    };

    // Draws the picture anew with `paint` (device-independent pixels, transparent to start) when anything changed,
    // other than the height of a picture with straight sides by whole device pixels.
    void prepare(const QSize &size, qreal dpr, const Key &key, const std::function<void(QPainter &)> &paint);
    // Copies the picture into the part of `region` it covers, at the painter's origin.
    void draw(QPainter &painter, const QRegion &region) const;

    // The band along the sides and round the corners of `rect` where an edge of that corner radius lies.
    static QRegion edgeBand(const QRect &rect, qreal radius);

    // The bytes of pixels kept between repaints.
    qint64 keptBytes() const;
    // Lets go of the pixels, for a shape out of sight; the next prepare() draws it anew.
    void release() { m_pieces = {}; }

private:
    // A part of the picture: where it lies in logical pixels, and its pixels from device pixel `origin` of the whole.
    struct Piece {
        enum class Fit {
            Fixed,
            FollowsBottom, // the bottom rim: moves with the height
            Stretches,     // a straight side: a few like rows, repeated down `logical`
        };
        QRect logical;
        QPoint origin;
        QPixmap pixels;
        Fit fit = Fit::Fixed;
    };

    // Keeps the parts of `whole` (of `size` logical pixels) that are not its one-coloured middle, or all of it.
    void keep(const QImage &whole, const QSize &size);
    // Takes a new height by moving the bottom rim and stretching the sides; false when the picture must be drawn.
    bool stretch(const QSize &size, const QSize &device);

    QSize m_size;
    QSize m_device;
    qreal m_dpr = 0;
    Key m_key;
    std::vector<Piece> m_pieces;
    QRect m_middle;       // empty when the whole picture is kept
    QColor m_middleColor; // opaque, or clear: nothing to draw
};

} // namespace corvint
