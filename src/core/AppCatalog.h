#pragma once

#include "core/InstalledApp.h"
#include "proc/FsRoot.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvint {

class DesktopEntries;

// The installed applications that may own startup items. Two realisations: app bundles in the Applications
// folders (read under a root, for bundle trees), and the desktop-entry index, which is what a Linux desktop has.
// Each call reads afresh; nothing is kept.
namespace AppCatalog {

// Bundles of /Applications, /Applications/Utilities, <home>/Applications, then /Applications' own sub-folders;
// uninstallers left out, the first of one bundle id (else path) kept.
std::vector<InstalledApp> scanBundles(const FsRoot &root, const QString &home);
// The bundle at a path, when anything is there.
std::optional<InstalledApp> bundleAt(const FsRoot &root, const QString &path);

// Every entry of the index: the entry file, its Name and its desktop file id; uninstallers left out.
std::vector<InstalledApp> scan(const DesktopEntries &entries);
// A ".desktop" file: its Name and file id; an app's install folder: that app's Name and id; any other existing path:
// its last component without ".app", no id. Nothing when nothing is there.
std::optional<InstalledApp> app(const DesktopEntries &entries, const QString &path);

// Over the process-wide desktop-entry index.
std::vector<InstalledApp> scan();
std::optional<InstalledApp> app(const QString &path);

} // namespace AppCatalog

} // namespace corvint
