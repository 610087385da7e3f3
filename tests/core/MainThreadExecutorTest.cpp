/*
 * Exercises the executor that hands tasks to a Qt event loop: tasks posted from another thread
 * must run on the application's thread, in posting order, with delays respected and cancelled ones
 * skipped. A second executor, tied to a context object the test destroys, must drop both the tasks
 * already queued and those posted later.
 */
#include "core/MainThreadExecutor.h"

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
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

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

TEST(MainThreadExecutor, runsOnTheContextsThreadInOrderAndNotBeforeTheDeadline)
{
    ensureApplication();
    MainThreadExecutor &executor = MainThreadExecutor::shared();
    std::vector<int> ran;
    bool onMain = true;
    bool current = true;
    // Read before the worker posts, so the measured gap can't come out shorter than the 30 ms
    // delay.
    const MonoTime start = executor.clock().monotonic();
    MonoTime delayedAt{};

    std::thread([&] {
        executor.postAfter(30ms, [&] {
            delayedAt = executor.clock().monotonic();
            ran.push_back(3);
        });
        // Due before the 30 ms task, so if cancelling failed, 99 would land in the list ahead of
        // 3.
        executor.postAfter(10ms, [&] { ran.push_back(99); }).cancel();
        executor.post([&] {
            onMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
            current &= executor.isCurrent();
            ran.push_back(1);
        });
        executor.post([&] { ran.push_back(2); });
    }).join();
    spinUntil([&] { return ran.size() >= 3; });
    QCoreApplication::processEvents();

    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "the cancelled task never ran";
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(current);
    EXPECT_GE(delayedAt - start, 30ms);
    // This is the main thread, yet the answer is false: being current means running inside a task,
    // not merely being on the right thread.
    EXPECT_FALSE(executor.isCurrent());
}

TEST(MainThreadExecutor, dropsTasksOnceItsContextIsGone)
{
    ensureApplication();
    auto context = std::make_unique<QObject>();
    MainThreadExecutor executor(context.get());
    bool ran = false;
    executor.post([&] { ran = true; });
    executor.postAfter(1ms, [&] { ran = true; });
    context.reset();
    executor.post([&] { ran = true; });
    QEventLoop loop;
    // Nothing is expected to run, so there is no condition to wait for; a fixed 50 ms outlasts the
    // 1 ms delay.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(ran);
}
