#pragma once

#include "ui/Page.h"

#include <QString>

#include <array>

namespace corvint {

// A page's title, as the sidebar, the View menu and the window title show it.
QString title(Page page);
// A page's symbol name in the sidebar.
QString symbol(Page page);

// The pages with a sidebar row and a View menu item, in order: every page but settings.
inline constexpr std::array sidebarPages{Page::processes, Page::performance, Page::appHistory,
                                         Page::startup,   Page::details,     Page::services};

} // namespace corvint
