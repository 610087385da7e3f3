#pragma once

#include "core/AppWorkspace.h"

namespace corvint {

// The process actions' view of the real desktop: the X11 workspace, made on first use.
class DesktopAppWorkspace final : public AppWorkspace {
public:
    std::optional<AppInfo> runningApp(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;
    void unhide(std::int32_t pid) override;
    void activate(std::int32_t pid) override;
    QString open(const AppLaunch &launch) override;
    void reveal(const QString &path) override;
    void openURL(const QUrl &url) override;
};

} // namespace corvint
