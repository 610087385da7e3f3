#pragma once

#include <QAccessible>

class QWidget;

// What assistive tools (a screen reader over AT-SPI) learn of the app beyond the toolkit's own: the role of a widget
// the toolkit can't tell, popups listed among the application's windows, and alerts to speak. The toolkit asks for a
// widget's interface once and keeps it (giving a role replaces one made before). install() runs once the
// application object exists (giving a role installs it too).
namespace corvint::Accessibility {

void install();

// A button keeps its press and toggle actions and its checked state under the role (a widget of the app's own given
// the button role is pressed through its trigger() slot); a widget of any other kind is
// plain text, a chart, a window or a group as the role says. Without an accessible name or description set, the
// widget's "text" and "detail" properties are read when asked (a FitLabel is static text named by its text).
void setRole(QWidget *widget, QAccessible::Role role);

// The toolkit lists no popup among the application's children; this one is, while it shows.
void listPopup(QWidget *popup);

// Has the widget's name and description spoken at once, as an alert.
void announce(QWidget *widget);

} // namespace corvint::Accessibility
