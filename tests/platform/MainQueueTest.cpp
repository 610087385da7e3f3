/*
 * Checks that work posted from any thread runs later, on the thread of its owner object, and is
 * dropped if the owner is destroyed first. Joining the worker before the event loop turns makes
 * the order certain: everything is posted, nothing has run.
 */
#include "platform/MainQueue.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

TEST(MainQueue, workFromAnotherThreadRunsOnTheContextsThread)
{
    test::ensureCoreApplication();
    QObject owner;
    QThread *ranOn = nullptr;
    bool delayedRan = false;
    std::thread worker([&] {
        MainQueue::post(&owner, [&] { ranOn = QThread::currentThread(); });
        MainQueue::postAfter(20ms, &owner, [&] { delayedRan = true; });
    });
    worker.join();
    EXPECT_EQ(ranOn, nullptr) << "nothing runs before the event loop turns";
    test::waitUntil([&] { return ranOn && delayedRan; });
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_TRUE(delayedRan);
}

TEST(MainQueue, workForADestroyedOwnerIsDropped)
{
    test::ensureCoreApplication();
    int ran = 0;
    auto *owner = new QObject;
    std::thread worker([&] {
        MainQueue::post(owner, [&] { ++ran; });
        MainQueue::postAfter(10ms, owner, [&] { ++ran; });
    });
    worker.join();
    MainQueue::postAfter(10ms, owner, [&] { ++ran; });
    // Three pieces of work are pending here, one of them due at once. Running any would raise the
    // counter.
    delete owner;

    QObject witness;
    bool witnessRan = false;
    // Due after the 10 ms of the others, so once it has run they would have run too.
    MainQueue::postAfter(40ms, &witness, [&] { witnessRan = true; });
    test::waitUntil([&] { return witnessRan; });
    EXPECT_TRUE(witnessRan);
    EXPECT_EQ(ran, 0);
}
