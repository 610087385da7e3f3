/*
 * Checks a queue that runs its tasks one after another on a thread of its own. The tests hand it
 * lambdas that write to locals of the test, then wait through sync, flush, a future or the queue's
 * destruction, and read those locals only after that wait. Immediate, delayed and cancelled posts,
 * calls made from inside a task, and tear-down with work still pending are covered.
 */
#include "core/SerialQueue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

TEST(SerialQueue, runsOnAThreadCarryingItsName)
{
    SerialQueue queue(QStringLiteral("corvint.sampler"));
    QByteArray comm;
    std::thread::id runner;
    queue.sync([&] {
        // This path resolves to the thread that reads it, so the file has to be read inside the
        // task. The name is 15 characters long, the most a Linux thread name can hold.
        QFile file(QStringLiteral("/proc/thread-self/comm"));
        if (file.open(QIODevice::ReadOnly))
            comm = file.readAll().trimmed();
        runner = std::this_thread::get_id();
    });
    EXPECT_EQ(comm, "corvint.sampler");
    EXPECT_NE(runner, std::this_thread::get_id());
    EXPECT_EQ(queue.name(), "corvint.sampler");
}

TEST(SerialQueue, runsPostsInOrderOneAtATimeFromManyThreads)
{
    SerialQueue queue(QStringLiteral("corvint.test"));
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                queue.post([&, t, i] {
                    // fetch_add returns the count before the increment, so anything but 0 means
                    // another task is between its own add and sub.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    // No lock here: the vectors rely on the queue never running two tasks at once.
                    seen[std::size_t(t)].push_back(i);
                    running.fetch_sub(1);
                });
        });
    for (auto &poster : posters)
        poster.join();
    // Joining first puts all 800 posts in the queue before the flush, so nothing is added to the
    // vectors once they are read below.
    queue.flush();
    EXPECT_FALSE(overlapped);
    for (const auto &fromOneThread : seen) {
        ASSERT_EQ(fromOneThread.size(), 200u);
        EXPECT_TRUE(std::is_sorted(fromOneThread.begin(), fromOneThread.end()));
    }
}

TEST(SerialQueue, delayedTasksWaitForTheirDeadlineAndCanBeCancelled)
{
    SerialQueue queue(QStringLiteral("corvint.test"));
    std::string log;
    std::mutex logMutex;
    auto note = [&](char c) {
        return [&, c] {
            std::lock_guard lock(logMutex);
            log += c;
        };
    };
    const MonoTime posted = queue.clock().monotonic();
    MonoTime ranAt{};
    queue.postAfter(40ms, [&] {
        ranAt = queue.clock().monotonic();
        note('b')();
    });
    // Due before 'b' but cancelled at once; if it still ran, the log would read "axb".
    const auto cancelled = queue.postAfter(20ms, note('x'));
    queue.post(note('a'));
    cancelled.cancel();
    // A later delayed task to wait for: everything before it has run by then.
    std::promise<void> done;
    queue.postAfter(60ms, [&] { done.set_value(); });
    done.get_future().wait();
    EXPECT_EQ(log, "ab");
    EXPECT_GE(ranAt - posted, 40ms) << "never before its deadline";
}

TEST(SerialQueue, aPostWakesTheQueueSleepingTowardALaterDeadline)
{
    SerialQueue queue(QStringLiteral("corvint.test"));
    queue.postAfter(1h, [] {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(5ms); // asleep by now, until the hour is up
        std::promise<void> fromOutside;
        queue.post([&] { fromOutside.set_value(); });
        ASSERT_EQ(fromOutside.get_future().wait_for(30s), std::future_status::ready);

        // Posted by its own task: run without a wake, before the queue sleeps again.
        std::promise<void> fromInside;
        queue.post([&] { queue.post([&] { fromInside.set_value(); }); });
        ASSERT_EQ(fromInside.get_future().wait_for(30s), std::future_status::ready);
    }
}

TEST(SerialQueue, syncFromItsOwnTaskRunsAtOnceAndIsCurrentKnowsTheQueue)
{
    SerialQueue queue(QStringLiteral("corvint.test"));
    SerialQueue other(QStringLiteral("corvint.other"));
    bool inner = false;
    bool current = false;
    bool otherCurrent = true;
    queue.sync([&] {
        queue.sync([&] { inner = true; }); // would deadlock if it queued
        current = queue.isCurrent();
        otherCurrent = other.isCurrent();
    });
    EXPECT_TRUE(inner);
    EXPECT_TRUE(current);
    EXPECT_FALSE(otherCurrent);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, destructionRunsDueTasksAndDropsDelayedOnes)
{
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    auto released = std::make_shared<int>(0);
    std::weak_ptr<int> watch = released;
    {
        SerialQueue queue(QStringLiteral("corvint.test"));
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        // Holds the queue's thread until the gate opens, so the ten posts and the delayed one are
        // all waiting behind it when the destructor is about to run.
        queue.post([opened] { opened.wait(); });
        for (int i = 0; i < 10; ++i)
            queue.post([&] { ++ran; });
        // The move leaves the task with the only strong reference, so `watch` expires only when
        // the dropped task itself is destroyed.
        queue.postAfter(1h, [&delayedRan, released = std::move(released)] { delayedRan = true; });
        gate.set_value();
    }
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(delayedRan);
    EXPECT_TRUE(watch.expired()) << "dropped tasks release what they hold";
}
