/*
 * Keeps a colour as a function that gets a dark flag and a palette and returns a QColor. The
 * constructors wrap what they are given in such a function, and the resolve overloads lead into
 * one another: a widget gives its palette, the palette its dark flag, and both go to the provider.
 * The named colours read the palette at each call, so they hold no value that could go stale.
 */
#include "ui/kit/DynamicColor.h"

#include "ui/kit/Appearance.h"

#include <QGuiApplication>
#include <QWidget>

namespace corvint {

DynamicColor::DynamicColor(const QColor &fixed) : m_provider([fixed](bool, const QPalette &) { return fixed; })
{}

DynamicColor::DynamicColor(Provider provider) : m_provider(std::move(provider))
{}

DynamicColor::DynamicColor(const QColor &light, const QColor &dark)
    : m_provider([light, dark](bool isDark, const QPalette &) { return isDark ? dark : light; })
{}

QColor DynamicColor::resolve(const QWidget *widget) const
{
    return resolve(widget ? widget->palette() : QGuiApplication::palette());
}

QColor DynamicColor::resolve(const QPalette &palette) const
{
    return resolve(Appearance::isDark(palette), palette);
}

QColor DynamicColor::resolve(bool dark, const QPalette &palette) const
{
    // A default-constructed colour has no provider, and calling an empty std::function would
    // throw, so it yields an invalid QColor.
    return m_provider ? m_provider(dark, palette) : QColor();
}

DynamicColor DynamicColor::label()
{
    return DynamicColor([](bool, const QPalette &palette) { return palette.color(QPalette::WindowText); });
}

DynamicColor DynamicColor::secondaryLabel()
{
    return DynamicColor([](bool dark, const QPalette &palette) {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(dark ? 0.66f : 0.68f);
        return c;
    });
}

DynamicColor DynamicColor::tertiaryLabel()
{
    return DynamicColor([](bool, const QPalette &palette) {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.56f);
        return c;
    });
}

DynamicColor DynamicColor::accent()
{
    return DynamicColor([](bool, const QPalette &palette) { return palette.color(QPalette::Highlight); });
}

} // namespace corvint
