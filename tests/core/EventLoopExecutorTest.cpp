#include "core/EventLoopExecutor.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

TEST(EventLoopExecutor, runsOnItsOwnThreadInDeadlineOrderAndSkipsCancelled)
{
    test::ensureCoreApplication();
    EventLoopExecutor executor;
    std::string log;
    const MonoTime start = executor.clock().monotonic();
    MonoTime lateRanAt{};

    executor.postAfter(60ms, [&] {
        lateRanAt = executor.clock().monotonic();
        EXPECT_TRUE(executor.isCurrent());
        log += 'c';
    });
    executor.postAfter(30ms, [&] { log += 'b'; }).cancel();
    std::thread([&] { executor.post([&] { log += 'a'; }); }).join();
    EXPECT_EQ(log, "") << "nothing runs before the event loop turns";
    EXPECT_FALSE(executor.isCurrent());

    test::waitUntil([&] { return log.size() >= 2; });
    EXPECT_EQ(log, "ac");
    EXPECT_GE(lateRanAt - start, 60ms) << "never before the deadline";
}

TEST(EventLoopExecutor, tasksOfADestroyedExecutorNeverRun)
{
    test::ensureCoreApplication();
    bool ran = false;
    auto executor = std::make_unique<EventLoopExecutor>();
    executor->post([&] { ran = true; });
    executor->postAfter(1ms, [&] { ran = true; });
    executor.reset();
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(ran);
}
