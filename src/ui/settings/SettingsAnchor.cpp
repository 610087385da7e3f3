/*
 * Converts settings anchors to text and back; parsing compares with rawValue(), so each spelling
 * is written only once.
 */
#include "ui/settings/SettingsAnchor.h"

namespace corvint {

QString rawValue(SettingsAnchor anchor)
{
    switch (anchor) {
    case SettingsAnchor::softwareUpdate:
        return QStringLiteral("softwareUpdate");
    }
    return {};
}

std::optional<SettingsAnchor> settingsAnchorFromRawValue(const QString &text)
{
    if (text == rawValue(SettingsAnchor::softwareUpdate))
        return SettingsAnchor::softwareUpdate;
    return std::nullopt;
}

} // namespace corvint
