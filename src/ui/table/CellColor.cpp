#include "ui/table/CellColor.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Theme.h"

#include <QGuiApplication>
#include <QWidget>

namespace corvint {

QColor CellColor::resolve(bool dark, const QPalette &palette) const
{
    // Made once: resolving runs on every paint of every cell.
    static const DynamicColor secondary = DynamicColor::secondaryLabel();
    static const DynamicColor tertiary = DynamicColor::tertiaryLabel();
    switch (m_role) {
    case Role::label:
        return palette.color(QPalette::Text);
    case Role::secondaryLabel:
        return secondary.resolve(dark, palette);
    case Role::tertiaryLabel:
        return tertiary.resolve(dark, palette);
    case Role::critical:
        return Theme::critical();
    case Role::good:
        return Theme::good();
    case Role::fixed:
        break;
    }
    return m_color;
}

QColor CellColor::resolve(const QWidget *widget) const
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return resolve(Appearance::isDark(palette), palette);
}

} // namespace corvint
