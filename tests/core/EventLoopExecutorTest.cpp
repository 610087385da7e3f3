/*
 * Posts tasks to an executor and lets a Qt event loop on the test's thread run them. Each test
 * first makes sure an application object exists, then posts its tasks, and only then spins a local
 * QEventLoop, because posted work waits until a loop turns.
 */
#include "core/EventLoopExecutor.h"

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

namespace {

void ensureApplication()
{
    // QCoreApplication holds on to argc and argv for its whole life, so they are static.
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
    // Gives up after 5 s, so a lost task fails the caller's checks instead of hanging the run.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(EventLoopExecutor, runsOnItsOwnThreadInDeadlineOrderAndSkipsCancelled)
{
    ensureApplication();
    EventLoopExecutor executor;
    std::string log;
    const MonoTime start = executor.clock().monotonic();
    MonoTime lateRanAt{};

    executor.postAfter(60ms, [&] {
        lateRanAt = executor.clock().monotonic();
        EXPECT_TRUE(executor.isCurrent());
        log += 'c';
    });
    // Due before the 60 ms task: if the cancel had no effect, the log would read "ab" when the
    // wait ends.
    executor.postAfter(30ms, [&] { log += 'b'; }).cancel();
    std::thread([&] { executor.post([&] { log += 'a'; }); }).join();
    EXPECT_EQ(log, "") << "nothing runs before the event loop turns";
    EXPECT_FALSE(executor.isCurrent());

    spinUntil([&] { return log.size() >= 2; });
    EXPECT_EQ(log, "ac");
    EXPECT_GE(lateRanAt - start, 60ms) << "never before the deadline";
}

TEST(EventLoopExecutor, tasksOfADestroyedExecutorNeverRun)
{
    ensureApplication();
    bool ran = false;
    auto executor = std::make_unique<EventLoopExecutor>();
    executor->post([&] { ran = true; });
    executor->postAfter(1ms, [&] { ran = true; });
    executor.reset();
    QEventLoop loop;
    // 20 ms is well past the 1 ms deadline, so a surviving task would have had its turn.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(ran);
}
