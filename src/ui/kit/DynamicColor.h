#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace corvint {

// A colour that is resolved when it is drawn, for the appearance of what it is drawn in, so views already on screen
// follow a switch between light and dark without being rebuilt.
class DynamicColor {
public:
    using Provider = std::function<QColor(bool dark, const QPalette &palette)>;

    DynamicColor() = default;
    // A fixed colour, the same in every appearance; implicit, so a plain colour can stand wherever one is taken.
    DynamicColor(const QColor &fixed);
    explicit DynamicColor(Provider provider);
    DynamicColor(const QColor &light, const QColor &dark);

    // For a widget (its palette and appearance) or, without one, for the application.
    QColor resolve(const QWidget *widget) const;
    QColor resolve(const QPalette &palette) const;
    QColor resolve(bool dark, const QPalette &palette) const;

    bool isValid() const { return static_cast<bool>(m_provider); }

    // The label colours of the palette: primary text, the dimmer secondary text and the dimmer still tertiary text.
    // Even the dimmest reads at 4.5:1 on the window, the canvas and the cards, light or dark.
    static DynamicColor label();
    static DynamicColor secondaryLabel();
    static DynamicColor tertiaryLabel();
    // The palette's highlight, which stands for the desktop's accent colour.
    static DynamicColor accent();

private:
    Provider m_provider;
};

} // namespace corvint
