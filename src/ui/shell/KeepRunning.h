#pragma once

#include <QString>

namespace corvint {

// What closing the main window does while the application may keep running, and the words that explain it.
namespace KeepRunning {

enum class OnClose {
    close,   // close at once
    explain, // keep the window, explain once in a sheet, then close
};

// The ways back are those that actually work here: a menu-bar item that shows, a shortcut that is on and not taken.
OnClose decide(bool keepRunning, bool menuBarOn, bool hotkeyOn, bool explainedBefore);

QString message();
// "It leaves the taskbar and uses very little power. To open it again, " + the ways joined by " or " + ".". With no
// way to name, starting it again from the applications menu is the way.
QString informativeText(bool menuBarWay, bool hotkeyWay);

} // namespace KeepRunning

} // namespace corvint
