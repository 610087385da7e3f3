/*
 * Turns the startup items, the search text and a few flags into everything the page shows, with no
 * state kept between calls. make filters the items, groups what is left and sorts the groups into
 * three lists. The headline counts come from the unfiltered items, while the clean-up words come
 * from the filtered groups, so a search changes the latter only.
 */
#include "ui/declarative/startup/StartupPageModel.h"

#include "core/StartupGrouping.h"
#include "platform/PlatformWords.h"
#include "ui/kit/SearchText.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace corvint {

namespace {

bool onlyDaemons(const StartupGroup &group)
{
    return std::all_of(group.items.begin(), group.items.end(),
                       [](const StartupItem &item) { return item.kind == StartupItem::Kind::daemon; });
}

} // namespace

bool StartupPageModel::passes(const StartupItem &item, const QString &query)
{
    if (query.isEmpty())
        return true;
    return SearchText::contains(item.name, query) || SearchText::contains(item.publisher, query) ||
           (item.label && SearchText::contains(*item.label, query));
}

StartupPageModel StartupPageModel::make(const std::vector<StartupItem> &items, const QString &query,
                                        const Inputs &inputs)
{
    StartupPageModel out;

    std::vector<StartupItem> filtered;
    filtered.reserve(items.size());
    std::copy_if(items.begin(), items.end(), std::back_inserter(filtered),
                 [&](const StartupItem &item) { return passes(item, query); });
    // The order of the tests decides: a group of daemons whose items are all missing is a
    // leftover, not part of everyone. A group that mixes a daemon with another kind goes to login.
    for (StartupGroup &group : StartupGrouping::grouped(filtered)) {
        if (group.allMissing())
            out.leftovers.push_back(std::move(group));
        else if (onlyDaemons(group))
            out.everyone.push_back(std::move(group));
        else
            out.login.push_back(std::move(group));
    }

    // A set, so a process listed by two items counts once: pids {10, 11} and {11} give 2.
    std::unordered_set<std::int32_t> pids;
    for (const StartupItem &item : items) {
        if (item.enabled && !item.missing)
            ++out.enabledCount;
        pids.insert(item.runningPids.begin(), item.runningPids.end());
    }
    out.runningCount = int(pids.size());
    if (items.empty()) {
        out.headline = QStringLiteral("Startup");
        out.runningLine = QStringLiteral(" ");
    } else {
        out.headline = QString::number(out.enabledCount) + QStringLiteral(" things start on their own");
        out.runningLine = QString::number(out.runningCount) +
                          PlatformWords::apply(QStringLiteral(
                              " of them running now. Switch off what you don't need and your Mac starts faster."));
    }

    for (const StartupGroup &group : out.leftovers)
        out.cleanUpItems.insert(out.cleanUpItems.end(), group.items.begin(), group.items.end());
    // Leftover groups of 2 items and 1 item give "Clean Up 3 Leftovers" with the title "the
    // leftovers"; a single group is titled by its own name.
    if (!out.leftovers.empty()) {
        out.cleanUpLabel = QStringLiteral("Clean Up ") + QString::number(qsizetype(out.cleanUpItems.size())) +
                           (out.cleanUpItems.size() == 1 ? QStringLiteral(" Leftover") : QStringLiteral(" Leftovers"));
        out.cleanUpTitle = out.leftovers.size() == 1
                               ? out.leftovers.front().displayName + QStringLiteral("'s leftovers")
                               : QStringLiteral("the leftovers");
    }

    // With consent needed, a denial always shows something: denied if the user had agreed to the
    // reading, asking if not. Without a denial, asking appears only while the user has not agreed
    // and the list is not fully readable.
    if (inputs.capabilities.loginItemsNeedConsent &&
        ((!inputs.loginItemsAllowed && !inputs.fullyReadable) || inputs.loginItemsDenied)) {
        out.permission = inputs.loginItemsDenied && inputs.loginItemsAllowed ? Permission::denied : Permission::asking;
    }
    out.accessNote = inputs.capabilities.hasBackgroundTaskDatabase && !inputs.fullyReadable && !inputs.hideAccessNote &&
                     !items.empty();

    // Until a first load has completed, an empty list counts as loading even when no load is
    // running, so "Nothing starts" is not claimed too early.
    if (items.empty()) {
        if (inputs.loading || !inputs.loaded) {
            out.footer = Footer::loading;
            out.footerText = QStringLiteral("Reading what starts when you log in\u2026");
        } else {
            out.footer = Footer::nothingStarts;
            out.footerText = QStringLiteral("Nothing starts on its own.");
        }
    } else if (filtered.empty()) {
        out.footer = Footer::noMatch;
        out.footerText = QStringLiteral("Nothing matches \u201c") + query + QStringLiteral("\u201d.");
    }
    return out;
}

} // namespace corvint
