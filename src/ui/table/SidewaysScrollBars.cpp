#include "ui/table/SidewaysScrollBars.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace corvint {

namespace {

constexpr int kExtent = 12;
constexpr int kMinimumHandle = 28;
constexpr qreal kInset = 2.5;

} // namespace

int SidewaysScrollBars::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_ScrollBarExtent)
        return kExtent;
    if (metric == PM_ScrollBarSliderMin)
        return kMinimumHandle;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect SidewaysScrollBars::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                                         const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    const int range = bar->maximum - bar->minimum;
    int handle = length;
    if (range > 0) {
        const qint64 shown = std::max(bar->pageStep, 1);
        handle = static_cast<int>(qint64(length) * shown / (qint64(range) + shown));
        handle = std::clamp(handle, std::min(kMinimumHandle, length), length);
    }
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                          : QRect(whole.x(), whole.y() + from, whole.width(), size);
    };
    switch (part) {
    case SC_ScrollBarGroove:
        return whole;
    case SC_ScrollBarSlider:
        return along(start, handle);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + handle, length - start - handle);
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
}

QStyle::SubControl SidewaysScrollBars::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                             const QPoint &point, const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    for (const SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (subControlRect(control, option, part, widget).contains(point))
            return part;
    }
    return SC_None;
}

void SidewaysScrollBars::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QPalette &palette = bar->palette;
    const bool dark = Appearance::isDark(palette);
    painter->save();
    painter->fillRect(bar->rect, Theme::card().resolve(dark, palette));
    const QRect top = bar->orientation == Qt::Horizontal ? QRect(bar->rect.topLeft(), QSize(bar->rect.width(), 1))
                                                         : QRect(bar->rect.topLeft(), QSize(1, bar->rect.height()));
    painter->fillRect(top, Theme::hairline().resolve(dark, palette));
    if (bar->maximum > bar->minimum) {
        const QRectF handle = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget))
                                  .adjusted(kInset, kInset, -kInset, -kInset);
        const bool active =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        const qreal radius = std::min(handle.width(), handle.height()) / 2;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(handleColor(palette, active));
        painter->drawRoundedRect(handle, radius, radius);
    }
    painter->restore();
}

QColor SidewaysScrollBars::handleColor(const QPalette &palette, bool active)
{
    // Opaque, so the handle's contrast with the strip is the same wherever it is drawn.
    const bool dark = Appearance::isDark(palette);
    const QColor strip = Theme::card().resolve(dark, palette);
    const QColor ink = palette.color(QPalette::WindowText);
    const double share = active ? 0.62 : 0.48;
    auto mix = [share](int a, int b) { return static_cast<int>(a + (b - a) * share + 0.5); };
    return QColor(mix(strip.red(), ink.red()), mix(strip.green(), ink.green()), mix(strip.blue(), ink.blue()));
}

} // namespace corvint
