#pragma once

#include "core/ProcSample.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace corvint {

class DesktopEntries;

// The title a person would give a process: its app bundle's name, the name of the desktop entry that starts it,
// a friendly title for well-known processes, the tool a version-named executable belongs to, or its process name.
// Callable from any thread. A bundle's property list is a file its owner controls: it is read only off the
// application's main thread (the sampler's thread reads each new process's bundle; see setMainThread), and only when
// root or the process's own user owns it. Titles and bundle names are kept up to a bound.
namespace DisplayNames {

// Gives the Name of the desktop entry whose Exec or TryExec program is this executable (a resolved absolute
// path, as the process table reports it), or nothing. Called from any thread, without DisplayNames' lock held.
using DesktopEntryNames = std::function<std::optional<QString>(const QString &executablePath)>;

// Installs the desktop-entry lookup (the desktop layer's index of desktop entries); an empty function removes it.
// Install it before the first title is asked for: titles already cached keep their earlier answer.
void setDesktopEntryNames(DesktopEntryNames names);

// The lookup over an index of desktop entries, which `index` hands out afresh for each lookup (DesktopEntries::shared
// keeps it up to date); no index: no name.
DesktopEntryNames desktopEntryNames(std::function<std::shared_ptr<const DesktopEntries>()> index);

QString title(const ProcSample &sample);

// The thread that never reads a bundle's list (the application's main thread): there a bundle not read yet gives
// its folder's name, not kept, until another thread has read the list. None (the default id): every thread reads.
void setMainThread(std::thread::id thread);

// The display name of the bundle holding the executable of a process of that (effective) uid; nothing outside a
// bundle or for a bundle whose only name is a reverse-domain identifier.
std::optional<QString> bundleName(const std::optional<QString> &executablePath, std::uint32_t uid);

// Property lists that fit a bundle's names; a larger one is not read and the folder's name stands.
inline constexpr std::size_t kMaxInfoBytes = 64 * 1024;
// Bundles and titles kept at most; past that all are dropped and worked out again as they are asked for.
inline constexpr std::size_t kMaxKept = 4096;
std::size_t keptBundleNames();
std::size_t keptTitles();

// The .app, .appex or .xpc bundle holding the executable, either in its Contents/MacOS folder or directly.
std::optional<QString> enclosingBundle(const QString &executablePath);

// The first (outermost) .app bundle along the path.
std::optional<QString> outermostApp(const std::optional<QString> &path);

// The tool an executable named after its version belongs to: ".../mytool/versions/1.2.3" and ".../mytool/1.2.3"
// give "mytool".
std::optional<QString> versionedToolName(const ProcSample &sample);

// The friendly description of the process, if it has one.
std::optional<QString> about(const ProcSample &sample);

} // namespace DisplayNames

} // namespace corvint
