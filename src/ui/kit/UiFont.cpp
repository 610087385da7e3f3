#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>

#include <cmath>

namespace corvint {

namespace {

constexpr qreal kDesignBodyPoints = 13;

} // namespace

QFont uiFont(qreal designPoints, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    const qreal scale = designPoints / kDesignBodyPoints;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    font.setWeight(weight);
    return font;
}

bool digitsShareOneAdvance(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - zero) > 0.01)
            return false;
    }
    return true;
}

QFont withMonospacedDigits(const QFont &font, const std::function<bool(const QFont &)> &digitsEqual)
{
    if (digitsEqual(font))
        return font;
    QFont fallback(QStringLiteral("DejaVu Sans"));
    if (font.pixelSize() > 0)
        fallback.setPixelSize(font.pixelSize());
    else
        fallback.setPointSizeF(font.pointSizeF());
    fallback.setWeight(font.weight());
    fallback.setStyle(font.style());
    // Without DejaVu Sans the substitute may be no better; then the font stays as it was.
    return digitsEqual(fallback) ? fallback : font;
}

QFont withMonospacedDigits(const QFont &font)
{
    // Measuring takes longer than a paint may: every font is looked at once. Main thread only.
    static QHash<QString, QFont> cache;
    const QString key = font.key();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QFont chosen = withMonospacedDigits(font, digitsShareOneAdvance);
    cache.insert(key, chosen);
    return chosen;
}

} // namespace corvint
