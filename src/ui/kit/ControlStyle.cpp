#include "ui/kit/ControlStyle.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Icons.h"

#include <QStyleOptionButton>

namespace corvint {

namespace {

// The platform style outlines a box with the window colour darkened and fills it with the base colour: on a dark
// window both nearly vanish. A lighter window gives a visible outline, a lighter base a box that shows as one.
QPalette boxPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, QColor(150, 150, 156));
    palette.setColor(QPalette::Base, QColor(70, 70, 74));
    return palette;
}

// A checked button is drawn pressed, which darkens it; on a dark window the chosen one must be the lightest.
QPalette chosenPalette(QPalette palette, bool toolbar)
{
    palette.setColor(QPalette::Button, palette.color(QPalette::Button).lighter(toolbar ? 130 : 170));
    return palette;
}

} // namespace

ControlStyle::ControlStyle(QStyle *base) : QProxyStyle(base)
{}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (!option || !Appearance::isDark(option->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton box(*button);
            box.palette = boxPalette(box.palette);
            QProxyStyle::drawPrimitive(element, &box, painter, widget);
            return;
        }
        break;
    case PE_PanelButtonCommand:
        // Drawn raised rather than pressed, in a lighter colour: the same in every state but clearly the chosen one.
        if ((option->state & State_On) && !(option->state & State_Sunken)) {
            const bool toolbar = option->state & State_AutoRaise;
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
                QStyleOptionButton chosen(*button);
                chosen.state &= ~State_On;
                chosen.palette = chosenPalette(chosen.palette, toolbar);
                QProxyStyle::drawPrimitive(element, &chosen, painter, widget);
                return;
            }
            QStyleOption chosen(*option);
            chosen.state &= ~State_On;
            chosen.palette = chosenPalette(chosen.palette, toolbar);
            QProxyStyle::drawPrimitive(element, &chosen, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon ControlStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    if (icon == SP_LineEditClearButton)
        return Icons::symbolIcon(QStringLiteral("xmark.circle"));
    return QProxyStyle::standardIcon(icon, option, widget);
}

} // namespace corvint
