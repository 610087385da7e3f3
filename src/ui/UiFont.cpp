/*
 * Copies the application font and scales it in the unit it was set in, points or pixels.
 */
#include "ui/UiFont.h"

#include <QGuiApplication>

namespace corvint {

namespace {

constexpr qreal kDesignBodyPoints = 13;

} // namespace

QFont uiFont(qreal designPoints, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // With a 10-point desktop font, design size 26 gives scale 2 and 20 points.
    const qreal scale = designPoints / kDesignBodyPoints;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    font.setWeight(weight);
    return font;
}

} // namespace corvint
