#pragma once

#include <QString>

#include <functional>

namespace corvint {

// What the two Startup Apps pages, the table page and the declarative views, open outside Corvint: files in the file
// manager, a web search and the desktop's settings. They take one of these so tests can put recorders in; system()
// gives the real ones.
struct StartupOpeners {
    std::function<void(const QString &path)> reveal;
    std::function<void(const QString &name)> searchOnline;
    std::function<void()> loginItemsSettings;
    std::function<void()> automationSettings;
    std::function<void()> fullDiskAccessSettings;

    static StartupOpeners system();
};

} // namespace corvint
