#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvint {

// The pages of the main window, in sidebar order; settings has no sidebar row.
enum class Page { processes, performance, appHistory, startup, details, services, settings };

// Every page, in declared order.
inline constexpr std::array allPages{Page::processes, Page::performance, Page::appHistory, Page::startup,
                                     Page::details,   Page::services,    Page::settings};

// The case name ("appHistory"); pages are stored by it.
QString rawValue(Page page);
// The page whose raw value is exactly the text (letter case included); none for any other text.
std::optional<Page> pageFromRawValue(const QString &text);

} // namespace corvint
