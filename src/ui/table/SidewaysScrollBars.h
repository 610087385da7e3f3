#pragma once

#include <QProxyStyle>

namespace corvint {

// The style of the table's sideways scroll bar: a flat strip in the card's colour, set off from the rows by a
// hairline, with a capsule handle in the text colour, dimmed, that shows against the strip in either appearance.
// No arrow buttons: the handle runs the strip's whole length, so where it sits is where the view is.
class SidewaysScrollBars final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;

    // The handle's colour on a strip of this palette, at rest and under the pointer or dragged.
    static QColor handleColor(const QPalette &palette, bool active);
};

} // namespace corvint
