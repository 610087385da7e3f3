/*
 * Drives an executor whose time moves only when the test advances it, so order and deadlines can
 * be checked without waiting. The executor shares its clock with the fixture: runDue handles what
 * is due now, while advance steps through the deadlines inside the interval, and both return how
 * many tasks ran.
 */
#include "core/ManualExecutor.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

struct ManualExecutorTest : ::testing::Test {
    // Declared before the executor and the start time, because both are initialised from it.
    ManualClock clock;
    ManualExecutor executor{clock};
    std::string log;
    MonoTime start = clock.monotonic();

    Executor::Task note(char c)
    {
        return [this, c] { log += c; };
    }
};

} // namespace

TEST_F(ManualExecutorTest, runsNothingUntilAskedAndThenInDeadlineOrder)
{
    executor.postAfter(20ms, note('c'));
    executor.post(note('a'));
    executor.postAfter(10ms, note('b'));
    executor.postAfter(10ms, note('B'));
    executor.post(note('A'));
    EXPECT_EQ(log, "");
    EXPECT_EQ(executor.pendingCount(), 5u);

    EXPECT_EQ(executor.runDue(), 2);
    EXPECT_EQ(log, "aA") << "posts keep their order; delayed tasks wait";
    // Covers 0 to 15 ms, so the two 10 ms tasks run and the 20 ms one stays pending until the next
    // 5 ms step.
    EXPECT_EQ(executor.advance(15ms), 2);
    EXPECT_EQ(log, "aAbB") << "equal deadlines keep posting order";
    EXPECT_EQ(clock.monotonic() - start, 15ms) << "advance ends at the end of the step";
    executor.advance(5ms);
    EXPECT_EQ(log, "aAbBc");
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(ManualExecutorTest, tasksSeeTheClockAtTheirDeadlineAndMayPostMore)
{
    std::vector<MonoTime> seen;
    executor.postAfter(30ms, [&] {
        seen.push_back(clock.monotonic() - start);
        EXPECT_TRUE(executor.isCurrent());
        executor.post([&] { seen.push_back(clock.monotonic() - start); });
        executor.postAfter(40ms, [&] { seen.push_back(clock.monotonic() - start); });
    });
    EXPECT_FALSE(executor.isCurrent());
    EXPECT_EQ(executor.advance(100ms), 3);
    // The first task runs at 30 ms, its immediate post at the same instant, and its delayed post
    // at 30 + 40 = 70 ms, all within the one 100 ms advance.
    EXPECT_EQ(seen, (std::vector<MonoTime>{30ms, 30ms, 70ms}));
}

TEST_F(ManualExecutorTest, cancelledTasksNeverRun)
{
    auto handle = executor.postAfter(10ms, note('x'));
    // Copies of a handle refer to the same task, so cancelling through one shows in the other.
    const auto copy = handle;
    executor.postAfter(20ms, note('y'));
    copy.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_EQ(executor.pendingCount(), 1u);
    EXPECT_EQ(executor.nextDeadline(), start + 20ms) << "a cancelled task holds no deadline";
    executor.advance(1s);
    EXPECT_EQ(log, "y");

    // A handle without a task accepts cancel as a no-op and doesn't report itself as cancelled.
    Executor::Handle empty;
    empty.cancel();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isCancelled());
}
