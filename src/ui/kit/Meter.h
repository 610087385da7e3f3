#pragma once

#include "ui/kit/DynamicColor.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace corvint {

// The filled part of a meter of that size, from its leading edge: a share of 0 or less (or none) shows nothing, any
// positive share at least a circle, NaN and 1 or more the whole track.
QRectF meterFill(double fraction, qreal width, qreal height);

// Track and fill as capsules in `rect`.
void paintMeter(QPainter &painter, const QRectF &rect, double fraction, const QColor &tint, const QWidget *context);

// A horizontal bar showing a share.
class Meter : public QWidget {
    Q_OBJECT
public:
    Meter(double fraction, DynamicColor tint, qreal height, qreal width, QWidget *parent = nullptr);

    void setFraction(double fraction);
    void setTint(DynamicColor tint);
    void setMeterSize(qreal width, qreal height);

    double fraction() const { return m_fraction; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction;
    DynamicColor m_tint;
    qreal m_height;
    qreal m_width;
};

} // namespace corvint
