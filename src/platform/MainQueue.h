#pragma once

#include <QObject>
#include <chrono>
#include <functional>

// The one way work reaches the main thread (more exactly: the thread of a context object, which for the program's
// owners is the main thread) through its event loop. The context stands for the owner that the work belongs to: once it
// is destroyed, work not yet run is dropped, so a late delivery never reaches a dead owner.
//
// Both calls are safe from any thread. The context must be alive when the call is made.
namespace corvint::MainQueue {

// Runs fn on the context's thread at the next turn of its event loop.
void post(QObject *context, std::function<void()> fn);

// Runs fn on the context's thread after `delay` (measured from when the context's thread sees the request).
void postAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn);

} // namespace corvint::MainQueue
