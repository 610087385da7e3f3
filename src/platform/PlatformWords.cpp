#include "platform/PlatformWords.h"

#include "platform/OsRelease.h"

#include <array>
#include <utility>

namespace corvint::PlatformWords {

namespace {

// Longer phrases first, so a phrase is replaced before a word inside it.
const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 19> kWords{{
    // Nothing on Linux starts an arbitrary root process again.
    {QLatin1StringView("It belongs to macOS, which usually starts it again."),
     QLatin1StringView("It belongs to the system.")},
    // An entry switched off keeps its file: nothing was removed.
    {QLatin1StringView("Removed from login items"), QLatin1StringView("Switched off")},
    {QLatin1StringView("Script in your Library"), QLatin1StringView("Script in your home folder")},
    {QLatin1StringView("System Settings > General > Login Items"),
     QLatin1StringView("your desktop's startup settings")},
    {QLatin1StringView("owned by macOS"), QLatin1StringView("owned by the system")},
    // Where the item lives: the desktop's tray, not a menu bar.
    {QLatin1StringView("the menu bar"), QLatin1StringView("the tray")},
    {QLatin1StringView("Menu bar"), QLatin1StringView("Tray")},
    // The memory legend: the kernel's own unswappable share, and what zram (and zswap) hold compressed.
    {QLatin1StringView("Wired"), QLatin1StringView("Kernel")},
    {QLatin1StringView("Compressed"), QLatin1StringView("zram")},
    {QLatin1StringView("Macintosh HD"), QLatin1StringView("System")},
    {QLatin1StringView("Mac App Store"), QLatin1StringView("Flatpak or Snap")},
    {QLatin1StringView("the Mac"), QLatin1StringView("the computer")},
    {QLatin1StringView("this Mac"), QLatin1StringView("this computer")},
    {QLatin1StringView("your Mac"), QLatin1StringView("your computer")},
    {QLatin1StringView("the Dock"), QLatin1StringView("the taskbar")},
    {QLatin1StringView("Finder"), QLatin1StringView("File Manager")},
    {QLatin1StringView("Bundle ID"), QLatin1StringView("App ID")},
    {QLatin1StringView("launchd"), QLatin1StringView("the service manager")},
    {QLatin1StringView("macOS"), QLatin1StringView("Linux")},
}};

} // namespace

QString apply(const QString &text)
{
    QString out = text;
    for (const auto &[from, to] : kWords)
        out.replace(from, to);
    return out;
}

const QString &defaultVolumeName()
{
    static const QString name = apply(QStringLiteral("Macintosh HD"));
    return name;
}

const QString &systemMakerName()
{
    static const QString name = OsRelease::read(FsRoot()).name();
    return name;
}

} // namespace corvint::PlatformWords
