#pragma once

#include "platform/AppInfo.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopWindow.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

// How top-level windows make the running applications: one app per pid, in the order its first window appears.
namespace WindowApps {

// A window that makes its app a regular one (shown in the taskbar): normal or dialog, not skipping the taskbar.
bool isRegular(const DesktopWindow &window);

// The apps of the windows. activePid is the pid of the active window (0: none). executableOf gives a pid's executable
// path, or nothing when it can't be read. Per app:
// - kind: regular with at least one regular window, else accessory (only utility, skip-taskbar, dock... windows);
// - hidden: every window that counts for its kind is minimised;
// - bundleID: the matching desktop entry's id; bundlePath: installFolder() of the executable;
// - name: the entry's Name, else the WM_CLASS class, else the install folder's name without extension, else the
//   executable's file name, else "App".
// Windows without a pid are skipped.
std::vector<AppInfo> collect(const std::vector<DesktopWindow> &windows, std::int32_t activePid,
                             const DesktopEntries &entries, const std::function<QString(std::int32_t)> &executableOf);

// The folder an app is installed in, when its executable lives in a folder of its own: below /opt, /usr/lib,
// /usr/lib64, /usr/libexec, /usr/local/lib, /usr/share or /snap, a mounted AppImage (/tmp/.mount_*) or
// ~/.local/share, but not in a shared folder such as /usr/lib/<multiarch triplet> or a Java runtime. Nothing for
// programs in bin folders.
std::optional<QString> installFolder(const QString &executable);

} // namespace WindowApps

} // namespace corvint
