/*
 * Maps each update speed to its stored text, title and sampling interval, and stored text back to
 * a speed.
 */
#include "model/UpdateSpeed.h"

namespace corvint {

QString rawValue(UpdateSpeed speed)
{
    switch (speed) {
    case UpdateSpeed::high:
        return QStringLiteral("high");
    case UpdateSpeed::normal:
        return QStringLiteral("normal");
    case UpdateSpeed::low:
        return QStringLiteral("low");
    case UpdateSpeed::paused:
        return QStringLiteral("paused");
    }
    // Each case returns above, so only a value outside the enum gets here.
    return QStringLiteral("normal");
}

std::optional<UpdateSpeed> updateSpeedFromRawValue(const QString &text)
{
    // Matching against rawValue() itself keeps both directions in step; "High" with a capital
    // finds nothing.
    for (UpdateSpeed speed : allUpdateSpeeds) {
        if (rawValue(speed) == text)
            return speed;
    }
    return std::nullopt;
}

QString title(UpdateSpeed speed)
{
    switch (speed) {
    case UpdateSpeed::high:
        return QStringLiteral("Twice a Second");
    case UpdateSpeed::normal:
        return QStringLiteral("Every Second");
    case UpdateSpeed::low:
        return QStringLiteral("Every 4 Seconds");
    case UpdateSpeed::paused:
        return QStringLiteral("Paused");
    }
    return {};
}

std::optional<double> samplingInterval(UpdateSpeed speed)
{
    switch (speed) {
    case UpdateSpeed::high:
        return 0.5;
    case UpdateSpeed::normal:
        return 1.0;
    case UpdateSpeed::low:
        return 4.0;
    case UpdateSpeed::paused:
        // Paused shares the empty result below, so a caller can't mistake it for an interval of 0.
        break;
    }
    return std::nullopt;
}

} // namespace corvint
