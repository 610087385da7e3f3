#pragma once

#include "ui/settings/SettingsAnchor.h"

#include <QObject>

#include <optional>

namespace corvint {

// A pending request to scroll the settings form to a place. Every form on screen follows it; the form that scrolls
// clears it, one main-loop turn after it was set.
class SettingsScroll : public QObject {
    Q_OBJECT
public:
    // Made on first use, owned by the application object.
    static SettingsScroll &shared();

    std::optional<SettingsAnchor> target() const { return m_target; }
    // Announced for every assignment, an equal value included.
    void setTarget(std::optional<SettingsAnchor> target);

signals:
    void targetChanged(std::optional<corvint::SettingsAnchor> target);

private:
    using QObject::QObject;

    std::optional<SettingsAnchor> m_target;
};

} // namespace corvint
