#pragma once

#include "model/Page.h"

#include <QString>

#include <array>
#include <cstddef>

namespace corvint {

// A page's title, as the sidebar, the View menu and the window title show it.
QString title(Page page);
// A page's symbol name in the sidebar.
QString symbol(Page page);

// What a page's subtitle tells of the model's state.
struct SubtitleFacts {
    bool paused = false;
    std::size_t apps = 0;
    std::size_t processes = 0;
    double uptime = 0; // seconds
    std::size_t runningServices = 0;
    bool serviceManagerRunning = true;
};
// The line beside a page's title in the toolbar; empty for none.
QString subtitle(Page page, const SubtitleFacts &facts);

// The pages with a sidebar row and a View menu item, in order: every page but settings.
inline constexpr std::array sidebarPages{Page::processes, Page::performance, Page::appHistory,
                                         Page::startup,   Page::details,     Page::services};

} // namespace corvint
