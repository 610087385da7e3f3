/*
 * Checks that closures posted from a worker thread run on the thread of their context object once
 * its event loop turns, and are dropped if that object is destroyed first. Each test joins the
 * worker before spinning the loop, so the worker's posts are all queued before any of them can
 * run.
 */
#include "core/MainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "corvint_core_tests";
    static char *argv[] = {name, nullptr};
    // Qt's loops and timers need an application object. It is made once and never deleted, and it
    // keeps references to argc and argv, so those are static.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Spins the main event loop until `done` or a generous safety limit.
void spinUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(MainQueue, workFromAnotherThreadRunsOnTheContextsThread)
{
    ensureApplication();
    QObject owner;
    QThread *ranOn = nullptr;
    bool delayedRan = false;
    std::thread worker([&] {
        MainQueue::post(&owner, [&] { ranOn = QThread::currentThread(); });
        MainQueue::postAfter(20ms, &owner, [&] { delayedRan = true; });
    });
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "nothing runs before the event loop turns";
    spinUntil([&] { return ranOn && delayedRan; });
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_TRUE(delayedRan);
}

TEST(MainQueue, workForADestroyedOwnerIsDropped)
{
    ensureApplication();
    int ran = 0;
    auto *owner = new QObject;
    std::thread worker([&] {
        MainQueue::post(owner, [&] { ++ran; });
        MainQueue::postAfter(10ms, owner, [&] { ++ran; });
    });
    worker.join();
    MainQueue::postAfter(10ms, owner, [&] { ++ran; });
    delete owner;

    QObject witness;
    bool witnessRan = false;
    // Due at 40 ms, well after the 10 ms tasks, so by the time it runs they would have run too if
    // they had survived the delete.
    MainQueue::postAfter(40ms, &witness, [&] { witnessRan = true; });
    spinUntil([&] { return witnessRan; });
    EXPECT_TRUE(witnessRan);
    EXPECT_EQ(ran, 0);
}
