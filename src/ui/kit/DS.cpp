#include "ui/kit/DS.h"

#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"

#include <QGuiApplication>

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace corvint::DS {

namespace {

constexpr double kResponse = Spring::response;
constexpr double kDamping = Spring::dampingFraction;
// The spring counts as settled once its swing is below a thousandth of the distance.
constexpr double kSettled = 0.001;

constexpr double omega()
{
    return 2 * std::numbers::pi / kResponse;
}

double settleSeconds()
{
    return -std::log(kSettled) / (kDamping * omega());
}

// Position of an under-damped spring released at 0 towards 1, at `progress` of its settling time.
qreal springEasing(qreal progress)
{
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    const double t = progress * settleSeconds();
    const double w0 = omega();
    const double wd = w0 * std::sqrt(1 - kDamping * kDamping);
    const double decay = std::exp(-kDamping * w0 * t);
    return 1 - decay * (std::cos(wd * t) + (kDamping * w0 / wd) * std::sin(wd * t));
}

} // namespace

const DynamicColor &canvas()
{
    return Theme::canvas();
}

const DynamicColor &card()
{
    return Theme::card();
}

const DynamicColor &hairline()
{
    return Theme::hairline();
}

const DynamicColor &hover()
{
    static const DynamicColor color(QColor::fromRgbF(0, 0, 0, 0.035f), QColor::fromRgbF(1, 1, 1, 0.05f));
    return color;
}

const DynamicColor &track()
{
    static const DynamicColor color(QColor::fromRgbF(0, 0, 0, 0.06f), QColor::fromRgbF(1, 1, 1, 0.09f));
    return color;
}

const DynamicColor &good()
{
    static const DynamicColor color(QColor(38, 166, 78), QColor(62, 199, 101));
    return color;
}

const DynamicColor &critical()
{
    static const DynamicColor color(QColor(226, 52, 46), QColor(255, 92, 84));
    return color;
}

QFont figure()
{
    // Every cell of every row paints in it: worked out again only when the application's font changes, since
    // finding digits of one width takes longer than a paint may.
    static std::optional<std::pair<QFont, QFont>> made;
    const QFont base = QGuiApplication::font();
    if (!made || !(made->first == base))
        made.emplace(base, withMonospacedDigits(uiFont(12.5)));
    return made->second;
}

QFont caption()
{
    return uiFont(11, QFont::Medium);
}

QFont vital()
{
    return withMonospacedDigits(uiFont(24, QFont::DemiBold));
}

QEasingCurve Spring::curve() const
{
    QEasingCurve easing;
    easing.setCustomType(springEasing);
    return easing;
}

int Spring::durationMs() const
{
    return static_cast<int>(std::lround(settleSeconds() * 1000));
}

const Spring &spring()
{
    static const Spring value;
    return value;
}

} // namespace corvint::DS
