#pragma once

#include <functional>

class QAccessibleEvent;

// How the outline table tells a screen reader more than Qt's item views do on their own.
namespace corvint::GridAccessibility {

// Whether anything listens: the platform's accessibility is on, or a sink takes the announcements. Announcements
// cost a walk over the shown rows, so none is made while nothing listens.
bool listening();

// Hands the event to the platform's accessibility, or to the sink when one is set.
void announce(QAccessibleEvent &event);

// Where announcements go in place of the platform; an empty function gives them back to it. For tests: an offscreen
// platform never switches accessibility on, and Qt hands events to nobody then.
using Sink = std::function<void(QAccessibleEvent &event)>;
void setSink(Sink sink);

} // namespace corvint::GridAccessibility
