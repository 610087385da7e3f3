#pragma once

#include "ui/kit/ShapeCache.h"

#include <QWidget>

class QPainter;

namespace corvint {

// A rounded card behind its content, with a hairline edge drawn over the content.
class CardBackground : public QWidget {
    Q_OBJECT
public:
    explicit CardBackground(qreal radius, QWidget *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // A hidden page's cards keep no pixels of their fill.
    void hideEvent(QHideEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    qreal m_radius;
    QWidget *m_edge = nullptr;
    ShapeCache m_fill;
};

// Puts `content` on a card of that corner radius and returns the card.
CardBackground *card(QWidget *content, qreal radius);

// The card's fill, and its edge: half a point wide, inside the rectangle.
void paintCardFill(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *context);
void paintCardEdge(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *context);

} // namespace corvint
