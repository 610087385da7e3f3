#pragma once

#include <QKeySequence>
#include <QString>

// The app's keys, for the menus and for every text that names one. Texts write keys as the desktop's menus do
// ("Ctrl+Shift+Esc"), never in another system's key symbols.
namespace corvint::Keys {

// Brings the window up from any app, and hides it again.
QKeySequence globalShortcut();
// Quit or End, and Force Quit: only while no text field has the focus.
QKeySequence end();
QKeySequence forceQuit();
QKeySequence efficiencyMode();
QKeySequence help();
QKeySequence settings();

// The key as the menus show it.
QString text(const QKeySequence &key);

} // namespace corvint::Keys
