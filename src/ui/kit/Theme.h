#pragma once

#include "ui/kit/DynamicColor.h"

#include <QColor>

class QWidget;

// The colours the table views and the design system share.
namespace corvint::Theme {

// Whether a view is drawn in the dark appearance; no view counts as light.
bool isDark(const QWidget *view);

const DynamicColor &canvas();
const DynamicColor &card();
const DynamicColor &hairline();
QColor critical();
QColor good();
// Good news as text or a symbol on a control: darker on light, lighter on dark, so it reads on a pressed button too.
const DynamicColor &goodText();

// The heat-map tint of a value meant to lie in 0 to 1. Below 0 counts as 0; 1 and above, and NaN, count as 1.
QColor heat(double value, bool dark);

} // namespace corvint::Theme
