/*
 * Converts a network kind to its text and back. Reading compares with what rawValue() gives for
 * each listed kind, so both directions share one set of words; the match is exact, and other text
 * gives nothing.
 */
#include "core/NetworkInterfaceStats.h"

namespace corvint {

QString NetworkInterfaceStats::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::wifi:
        return QStringLiteral("Wi-Fi");
    case Kind::ethernet:
        return QStringLiteral("Ethernet");
    case Kind::other:
        break;
    }
    return QStringLiteral("Network");
}

std::optional<NetworkInterfaceStats::Kind> NetworkInterfaceStats::kindFromRawValue(const QString &text)
{
    for (Kind kind : {Kind::wifi, Kind::ethernet, Kind::other}) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace corvint
