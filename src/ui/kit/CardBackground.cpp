#include "ui/kit/CardBackground.h"

#include "ui/kit/DS.h"
#include "ui/kit/ShapeCache.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvint {

namespace {

constexpr qreal kEdgeWidth = 0.5;

class CardEdge : public QWidget {
public:
    explicit CardEdge(CardBackground *card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // It draws nothing inside its band: so masked, what changes inside the card (a chart's frame, a new figure) no
    // longer repaints it too.
    void reshape() { setMask(ShapeCache::edgeBand(rect(), m_card->radius())); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        reshape();
    }
    void paintEvent(QPaintEvent *event) override
    {
        const qreal radius = m_card->radius();
        m_edge.prepare(size(), devicePixelRatioF(), {DS::hairline().resolve(this), {}, radius},
                       [&](QPainter &painter) { paintCardEdge(painter, rect(), radius, this); });
        QPainter painter(this);
        m_edge.draw(painter, event->region() & ShapeCache::edgeBand(rect(), radius));
    }
    // A hidden page's cards keep no pixels of their edges.
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        m_edge.release();
    }

private:
    CardBackground *m_card;
    ShapeCache m_edge;
};

} // namespace

void paintCardFill(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *context)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, DS::card().resolve(context));
    painter.restore();
}

void paintCardEdge(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *context)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(DS::hairline().resolve(context), kEdgeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = kEdgeWidth / 2;
    const qreal inner = qMax<qreal>(0, radius - inset);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), inner, inner);
    painter.restore();
}

CardBackground::CardBackground(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    m_edge = new CardEdge(this);
}

void CardBackground::setRadius(qreal radius)
{
    m_radius = radius;
    update();
    static_cast<CardEdge *>(m_edge)->reshape();
    m_edge->update();
}

void CardBackground::paintEvent(QPaintEvent *event)
{
    m_fill.prepare(size(), devicePixelRatioF(), {DS::card().resolve(this), {}, m_radius},
                   [&](QPainter &painter) { paintCardFill(painter, rect(), m_radius, this); });
    QPainter painter(this);
    m_fill.draw(painter, event->region());
}

void CardBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_fill.release();
}

void CardBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_edge->setGeometry(rect());
}

void CardBackground::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // The edge stays above content added later.
    if (m_edge && event->type() == QEvent::ChildAdded && event->child() != m_edge && event->child()->isWidgetType())
        m_edge->raise();
}

CardBackground *card(QWidget *content, qreal radius)
{
    auto *background = new CardBackground(radius);
    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return background;
}

} // namespace corvint
