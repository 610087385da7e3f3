#pragma once

#include <QString>

#include <optional>

namespace corvint {

// A place in the settings form that it can be asked to scroll to.
enum class SettingsAnchor { softwareUpdate };

// The raw value ("softwareUpdate").
QString rawValue(SettingsAnchor anchor);
// The anchor whose raw value is exactly the text; none for any other text.
std::optional<SettingsAnchor> settingsAnchorFromRawValue(const QString &text);

} // namespace corvint
