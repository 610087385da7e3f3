#pragma once

#include <QProxyStyle>

namespace corvint {

// The application's style: the platform's own, with the marks that read wrong on a dark palette mended. There a
// check box or radio button gets a box that stands out from the window, and a checked button (the chosen segment of
// a segmented control, a toolbar button that is on) is drawn lighter than the others, not darker; a toolbar button
// only a little, so the green of an action that is on still reads on it. Light palettes are drawn exactly as the
// platform's style draws them.
class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the given style (taken over), or over the platform's default one.
    explicit ControlStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // A search field's clear button in the text colour of the appearance it is drawn in; the platform's is a dark
    // picture that vanishes on a dark field.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace corvint
