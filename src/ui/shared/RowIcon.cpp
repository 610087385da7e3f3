/*
 * Picks a row's picture by trying sources in turn, from the group's app to the bundles on its
 * leader's path, and ends with a null pixmap.
 */
#include "ui/shared/RowIcon.h"

#include "core/DisplayNames.h"
#include "ui/kit/Icons.h"
#include "ui/shared/ProcessTexts.h"

namespace corvint::RowIcon {

QPixmap image(const ProcessGroup &group, const Lookups &lookups)
{
    const auto given = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    // An empty string counts as missing: an app with id "" and no path falls through to the
    // leader's path.
    if (group.app && (given(group.app->bundleID) || given(group.app->bundlePath))) {
        const auto icon = lookups.appIcon ? lookups.appIcon(*group.app) : Icons::forApp(*group.app);
        return icon.value_or(QPixmap());
    }
    const auto large = [&](const QString &path) { return lookups.large ? lookups.large(path) : Icons::large(path); };
    if (const auto bundle = DisplayNames::enclosingBundle(group.leader.path.value_or(QString())))
        return large(*bundle);
    if (const auto app = DisplayNames::outermostApp(group.leader.path))
        return large(*app);
    return {};
}

QString symbol(const ProcessGroup &group)
{
    return ProcessTexts::symbol(group.leader);
}

} // namespace corvint::RowIcon
