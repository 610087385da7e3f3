/*
 * Turns pages into their stored names and back, with rawValue() as the single table for both
 * directions.
 */
#include "model/Page.h"

namespace corvint {

QString rawValue(Page page)
{
    switch (page) {
    case Page::processes:
        return QStringLiteral("processes");
    case Page::performance:
        return QStringLiteral("performance");
    case Page::appHistory:
        return QStringLiteral("appHistory");
    case Page::startup:
        return QStringLiteral("startup");
    case Page::details:
        return QStringLiteral("details");
    case Page::services:
        return QStringLiteral("services");
    case Page::settings:
        return QStringLiteral("settings");
    }
    return QStringLiteral("processes");
}

std::optional<Page> pageFromRawValue(const QString &text)
{
    // A page left out of allPages could be written but not read back. Empty or unknown text
    // matches no page and falls through to nullopt.
    for (Page page : allPages) {
        if (rawValue(page) == text)
            return page;
    }
    return std::nullopt;
}

} // namespace corvint
