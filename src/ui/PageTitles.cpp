/*
 * Gives each page its display title and its symbol name through two parallel switches over the
 * page. Neither has a default, so a compiler that checks switches can point out a page added to
 * the enum but not here.
 */
#include "ui/PageTitles.h"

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
    // The shown title differs from the enumerator here, so one can't be derived from the other.
    case Page::details:
        return QStringLiteral("All Processes");
    case Page::services:
        return QStringLiteral("Services");
    case Page::settings:
        return QStringLiteral("Settings");
    }
    // Reached only by a value outside the enumerators.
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

} // namespace corvint
