/*
 * Supplies the texts and symbol names that present a page. Titles and symbols depend on the page
 * alone, while subtitle() also weighs the facts the caller passes in, so it has to be asked again
 * when those change.
 */
#include "model/PageTitles.h"

#include "core/Format.h"

namespace corvint {

QString title(Page page)
{
    switch (page) {
    case Page::processes:
        return QStringLiteral("Processes");
    case Page::performance:
        return QStringLiteral("Performance");
    case Page::appHistory:
        return QStringLiteral("App History");
    case Page::startup:
        return QStringLiteral("Startup Apps");
    case Page::details:
        return QStringLiteral("All Processes");
    case Page::services:
        return QStringLiteral("Services");
    case Page::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

QString symbol(Page page)
{
    switch (page) {
    case Page::processes:
        return QStringLiteral("square.grid.2x2");
    case Page::performance:
        return QStringLiteral("waveform.path.ecg");
    case Page::appHistory:
        return QStringLiteral("clock.arrow.circlepath");
    case Page::startup:
        return QStringLiteral("power");
    case Page::details:
        return QStringLiteral("list.bullet");
    case Page::services:
        return QStringLiteral("puzzlepiece.extension");
    case Page::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

QString subtitle(Page page, const SubtitleFacts &facts)
{
    // Checked before the switch so that the pause notice replaces the usual line on these four
    // pages. Startup, services and settings keep their own line even when paused.
    if (facts.paused &&
        (page == Page::processes || page == Page::details || page == Page::performance || page == Page::appHistory))
        return QStringLiteral("Paused. To resume, choose View > Refresh Speed.");
    switch (page) {
    case Page::processes:
    case Page::details:
        // Zero processes gives an empty line rather than a count of nothing; the number of apps
        // isn't looked at in that case.
        if (facts.processes == 0)
            return {};
        // Both forms of each noun are passed so that the wording can follow the number.
        return Format::count(facts.apps, QStringLiteral("app"), QStringLiteral("apps")) + QStringLiteral(", ") +
               Format::count(facts.processes, QStringLiteral("process"), QStringLiteral("processes"));
    case Page::performance:
        return QStringLiteral("Up ") + Format::cpuTime(facts.uptime);
    case Page::appHistory:
        return QStringLiteral("Totals since each app opened");
    case Page::startup:
    case Page::settings:
        return {};
    case Page::services:
        // Tested first because a count of running services tells nothing when the manager is down:
        // runningServices is then ignored.
        if (!facts.serviceManagerRunning)
            return QStringLiteral("Service manager not running");
        return QStringLiteral("%1 running").arg(facts.runningServices);
    }
    return {};
}

} // namespace corvint
