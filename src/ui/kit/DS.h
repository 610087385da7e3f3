#pragma once

#include "ui/kit/DynamicColor.h"

#include <QEasingCurve>
#include <QFont>

// The small design vocabulary the panel and the Performance page are built from.
namespace corvint::DS {

const DynamicColor &canvas();
const DynamicColor &card();
const DynamicColor &hairline();
const DynamicColor &hover();
const DynamicColor &track();
// Signal colours for good and bad news; not Theme's table colours of the same names.
const DynamicColor &good();
const DynamicColor &critical();

// 12.5 pt figures, with digits of one width.
QFont figure();
QFont caption();
QFont vital();

// The design's one animation: a damped spring, as an easing curve over the time it takes to settle.
struct Spring {
    static constexpr double response = 0.42;        // seconds of one undamped swing
    static constexpr double dampingFraction = 0.86; // 1 is critically damped
    static constexpr double blendDuration = 0;

    QEasingCurve curve() const;
    int durationMs() const;
};
const Spring &spring();

} // namespace corvint::DS
