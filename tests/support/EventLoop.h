#pragma once

#include "support/Patience.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>

namespace corvint::test {

// Tests of non-UI code that need an event loop make the application object on first use.
inline void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "corvint-test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Runs the event loop until the condition holds or the time is up; the last word is the condition's.
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return condition();
}

// Whether an animation of the object's descendants runs that comes to an end: the spring of a scroll or a move, say,
// but not a spinner's endless turn.
inline bool animationsRunning(const QObject &root)
{
    const QList<QAbstractAnimation *> animations = root.findChildren<QAbstractAnimation *>();
    return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation *a) {
        return a->state() == QAbstractAnimation::Running && a->loopCount() >= 0;
    });
}

} // namespace corvint::test
