#include "platform/BackgroundPriority.h"

#include "platform/ProcessPriority.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <map>
#include <sched.h>
#include <sstream>

using namespace corvint;

namespace {

using State = BackgroundPriority::ThreadState;

int ioClass(const State &state)
{
    return state.ioPriority >> BackgroundPriority::ioClassShift;
}

std::map<qint32, State> threadStates(qint32 pid)
{
    std::map<qint32, State> states;
    for (const qint32 tid : ProcessPriority::threadIds(pid))
        states[tid] = BackgroundPriority::threadState(tid).value_or(State{-1, -1});
    return states;
}

// "ok" when every thread of this process went into the background and came back to what it had, a thread
// started in between included; else what went wrong.
std::string setAndResetOwnThreads()
{
    std::ostringstream problems;
    const qint32 pid = ::getpid();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread early([released] { released.wait(); });
    const auto before = threadStates(pid);

    BackgroundPriority priority;
    if (const int error = priority.set(pid))
        problems << "set: " << std::strerror(error) << "; ";
    std::thread late([released] { released.wait(); }); // inherits the background setting
    const auto lowered = threadStates(pid);
    if (lowered.size() != 3)
        problems << "threads seen: " << lowered.size() << "; ";
    for (const auto &[tid, state] : lowered) {
        if (ioClass(state) != BackgroundPriority::ioClassIdle || (state.policy & ~SCHED_RESET_ON_FORK) != SCHED_BATCH)
            problems << "thread " << tid << " not lowered; ";
    }

    if (const int error = priority.reset(pid))
        problems << "reset: " << std::strerror(error) << "; ";
    const State mainBefore = before.at(pid);
    for (const auto &[tid, state] : threadStates(pid)) {
        const auto had = before.count(tid) ? before.at(tid) : mainBefore;
        if (state.ioPriority != had.ioPriority || state.policy != had.policy)
            problems << "thread " << tid << " has " << state.ioPriority << "/" << state.policy << " instead of "
                     << had.ioPriority << "/" << had.policy << "; ";
    }
    release.set_value();
    early.join();
    late.join();
    return problems.str().empty() ? "ok" : problems.str();
}

} // namespace

TEST(BackgroundPriority, everyThreadGoesBackToWhatItHad)
{
    EXPECT_EQ(test::runForked(setAndResetOwnThreads), "ok") << "as " << ::geteuid();
}

TEST(BackgroundPriority, anOrdinaryUserCanUndoIt)
{
    EXPECT_EQ(test::runUnprivileged(setAndResetOwnThreads), "ok");
}

TEST(BackgroundPriority, withoutARecordOnlyWhatLooksSetIsReset)
{
    // Started in the idle class by its user: that is not ours to undo.
    test::Child idleByItself({"/usr/bin/ionice", "-c", "3", "/bin/sleep", "30"});
    test::Child ordinary({"/bin/sleep", "30"});
    ASSERT_TRUE(idleByItself.waitForState([&](char) {
        const auto state = BackgroundPriority::threadState(idleByItself.pid());
        return state && ioClass(*state) == BackgroundPriority::ioClassIdle;
    }));

    BackgroundPriority application;
    ASSERT_EQ(application.set(idleByItself.pid()), 0);
    ASSERT_EQ(application.set(ordinary.pid()), 0);

    // A watchdog knows nothing of what the application recorded.
    BackgroundPriority watchdog;
    EXPECT_EQ(watchdog.reset(ordinary.pid()), 0);
    const auto ordinaryNow = BackgroundPriority::threadState(ordinary.pid());
    ASSERT_TRUE(ordinaryNow.has_value());
    EXPECT_EQ(ioClass(*ordinaryNow), BackgroundPriority::ioClassNone);
    EXPECT_EQ(ordinaryNow->policy, SCHED_OTHER);

    // With the record, only the policy was ours: the idle class it had stays.
    EXPECT_EQ(application.reset(idleByItself.pid()), 0);
    const auto idleNow = BackgroundPriority::threadState(idleByItself.pid());
    ASSERT_TRUE(idleNow.has_value());
    EXPECT_EQ(ioClass(*idleNow), BackgroundPriority::ioClassIdle);
    EXPECT_EQ(idleNow->policy, SCHED_OTHER);
}

TEST(BackgroundPriority, aGoneOrReusedProcessIsLeftAlone)
{
    BackgroundPriority priority;
    EXPECT_EQ(priority.set(0x7ffffff0), ESRCH);
    EXPECT_EQ(priority.set(1), EINVAL);
    EXPECT_EQ(priority.reset(0), EINVAL);

    test::Child child({"/bin/sleep", "30"});
    const auto before = BackgroundPriority::threadState(child.pid());
    ASSERT_TRUE(before.has_value());
    // A start time that is not the process's: the process it was meant for has gone.
    EXPECT_EQ(priority.set(child.pid(), 1.0), ESRCH);
    const auto after = BackgroundPriority::threadState(child.pid());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->ioPriority, before->ioPriority);
    EXPECT_EQ(after->policy, before->policy);
}
