#pragma once

// How well what a window draws reads: the contrast ratio of two colours as the accessibility guidelines define it,
// and readings of a window's visible labels and buttons, each one's text colour against the colour drawn behind it
// in a picture of the window.

#include "ui/kit/FitLabel.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

namespace corvint::test {

inline double luminance(const QColor &color)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with alpha as it shows over an opaque one.
inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(top.redF(), bottom.redF())),
                            static_cast<float>(mix(top.greenF(), bottom.greenF())),
                            static_cast<float>(mix(top.blueF(), bottom.blueF())));
}

// The colour most pixels of the area show.
inline QColor commonest(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The part of a widget that can be seen, in the window's coordinates.
inline QRect shownArea(const QWidget *widget, const QWidget *window)
{
    const QRect seen = widget->visibleRegion().boundingRect();
    if (seen.isEmpty())
        return {};
    return QRect(widget->mapTo(window, seen.topLeft()), seen.size());
}

struct TextReading {
    QString what;
    QString text;
    QColor ink;
    QColor background;
    double ratio = 0;
};

inline std::ostream &operator<<(std::ostream &out, const TextReading &r)
{
    return out << r.what.toStdString() << " \"" << r.text.toStdString() << "\" " << r.ink.name().toStdString() << " on "
               << r.background.name().toStdString() << " " << r.ratio << ":1";
}

// The text colour of one label or button against the colour behind it in the picture of its window; none for a
// widget that shows no text.
inline std::optional<TextReading> readText(const QWidget *widget, const QWidget *window, const QImage &picture)
{
    QString text;
    QColor ink;
    if (const auto *fit = qobject_cast<const FitLabel *>(widget)) {
        text = fit->text();
        ink = fit->resolvedColor();
    } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        text = label->text();
        ink = label->palette().color(QPalette::Active, label->foregroundRole());
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        text = button->text();
        ink = button->palette().color(QPalette::Active, button->foregroundRole());
    }
    const QRect area = shownArea(widget, window);
    if (text.trimmed().isEmpty() || area.isEmpty())
        return std::nullopt;
    const QColor background = commonest(picture, area);
    const QColor shown = over(ink, background);
    QString what = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        what += u'#' + widget->objectName();
    return TextReading{what, text, shown, background, contrast(shown, background)};
}

// Every label, fit label and button with text that can be seen and is enabled (disabled controls need not read).
inline std::vector<TextReading> readTexts(QWidget *window)
{
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<TextReading> readings;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        if (!qobject_cast<QLabel *>(widget) && !qobject_cast<FitLabel *>(widget) &&
            !qobject_cast<QAbstractButton *>(widget))
            continue;
        if (const auto reading = readText(widget, window, picture))
            readings.push_back(*reading);
    }
    return readings;
}

// The strongest contrast any pixel of the area has with the colour behind it: how well a symbol drawn there shows.
inline double strongestContrast(const QImage &picture, const QRect &area, const QColor &background)
{
    double best = 1;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(QColor::fromRgb(picture.pixel(x, y)), background));
    return best;
}

} // namespace corvint::test
