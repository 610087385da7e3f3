/*
 * Keeps the application's one scroll request and announces each assignment.
 */
#include "ui/settings/SettingsScroll.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvint {

SettingsScroll &SettingsScroll::shared()
{
    // Becomes null when the application object deletes its child.
    static QPointer<SettingsScroll> instance;
    if (!instance)
        instance = new SettingsScroll(QCoreApplication::instance());
    return *instance;
}

void SettingsScroll::setTarget(std::optional<SettingsAnchor> target)
{
    m_target = target;
    emit targetChanged(target);
}

} // namespace corvint
