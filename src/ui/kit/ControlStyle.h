#pragma once

#include <QProxyStyle>

namespace corvint {

// The application's style: the platform's own, with the marks that read wrong on a dark palette mended. There a
// check box or radio button gets a box that stands out from the window, and a checked button (the chosen segment of
// a segmented control, a toolbar button that is on) is drawn lighter than the others, not darker. Light palettes are
// drawn exactly as the platform's style draws them.
class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the given style (taken over), or over the platform's default one.
    explicit ControlStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace corvint
