#include "ui/kit/Theme.h"

#include "ui/kit/Appearance.h"

#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvint::Theme {

namespace {

// From faintest to strongest.
const std::array<QColor, 6> kLightRamp = {QColor(241, 246, 254), QColor(227, 238, 252), QColor(205, 226, 251),
                                          QColor(183, 211, 246), QColor(158, 197, 244), QColor(134, 182, 239)};

QColor blend(const QColor &from, const QColor &to, double fraction)
{
    auto mix = [fraction](float a, float b) { return static_cast<float>(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

} // namespace

bool isDark(const QWidget *view)
{
    return view && Appearance::isDark(view->palette());
}

const DynamicColor &canvas()
{
    static const DynamicColor color(QColor(243, 243, 245), QColor(28, 28, 30));
    return color;
}

const DynamicColor &card()
{
    static const DynamicColor color(QColor(Qt::white), QColor(40, 40, 42));
    return color;
}

const DynamicColor &hairline()
{
    static const DynamicColor color(QColor::fromRgbF(0, 0, 0, 0.07f), QColor::fromRgbF(1, 1, 1, 0.07f));
    return color;
}

QColor critical()
{
    return QColor(208, 59, 59);
}

QColor good()
{
    return QColor(12, 163, 12);
}

const DynamicColor &goodText()
{
    static const DynamicColor color(QColor(0, 100, 20), QColor(110, 224, 130));
    return color;
}

QColor heat(double value, bool dark)
{
    double t = value;
    if (std::isnan(value) || value >= 1)
        t = 1;
    else if (value < 0)
        t = 0;
    if (dark)
        return QColor::fromRgbF(57 / 255.0f, 135 / 255.0f, 229 / 255.0f, static_cast<float>(0.1 + 0.42 * t));
    const int n = static_cast<int>(kLightRamp.size());
    const double p = t * (n - 1);
    const int i = std::min(n - 2, static_cast<int>(p));
    return blend(kLightRamp[i], kLightRamp[i + 1], p - i);
}

} // namespace corvint::Theme
