#include "platform/ProcessHandle.h"

#include "platform/LibProc.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace corvint;

namespace {

Date tableStart(pid_t pid)
{
    for (const auto &process : LibProc::allProcesses()) {
        if (process.pid == pid)
            return process.start;
    }
    return 0;
}

} // namespace

TEST(ProcessHandle, opensOnlyTheProcessThatStartedThen)
{
    test::Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    const Date start = tableStart(child.pid());
    ASSERT_GT(start, 0);

    const ProcessHandle handle = ProcessHandle::open(child.pid(), start);
    ASSERT_TRUE(handle.isValid());
    EXPECT_EQ(handle.startTime(), start) << "the same start time as the process table's";
    EXPECT_EQ(handle.signal(0), 0);
    EXPECT_FALSE(handle.hasExited());

    // A start time a second off is another process that had this pid: taken for the old one having gone.
    EXPECT_EQ(ProcessHandle::open(child.pid(), start + 1).error(), ESRCH);
    EXPECT_EQ(ProcessHandle::open(child.pid(), start - 1).error(), ESRCH);
    EXPECT_EQ(ProcessHandle::open(0x7ffffff0).error(), ESRCH);
    // Groups and init are never opened, so nothing can reach them through a handle.
    for (const qint32 pid : {1, 0, -1, -1234}) {
        const ProcessHandle refused = ProcessHandle::open(pid);
        EXPECT_FALSE(refused.isValid()) << pid;
        EXPECT_EQ(refused.error(), EINVAL) << pid;
        EXPECT_EQ(refused.signal(0), EINVAL) << pid;
    }
}

TEST(ProcessHandle, anEndedProcessIsNeverSignalledAgain)
{
    auto child = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
    const pid_t pid = child->pid();
    ProcessHandle handle = ProcessHandle::open(pid);
    ASSERT_TRUE(handle.isValid());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Still a zombie: its pid is not free yet, but it has ended.
    ASSERT_TRUE(child->waitForState([](char s) { return s == 'Z'; }));
    EXPECT_TRUE(handle.hasExited());
    child.reset(); // reaped: from now on the pid may belong to anyone
    EXPECT_TRUE(handle.hasExited());
    EXPECT_EQ(handle.signal(SIGSTOP), ESRCH);
    EXPECT_FALSE(handle.isForegroundJob());

    const ProcessHandle moved = std::move(handle);
    EXPECT_EQ(moved.signal(0), ESRCH);
    EXPECT_FALSE(handle.isValid());
}

TEST(ProcessHandle, tellsATerminalsForegroundJob)
{
    test::TerminalChild foreground({"/bin/sleep", "30"});
    ASSERT_TRUE(foreground.waitForProgram("sleep"));
    test::Child detached({"/bin/sleep", "30"});

    EXPECT_TRUE(ProcessHandle::open(foreground.pid()).isForegroundJob());
    EXPECT_FALSE(ProcessHandle::open(detached.pid()).isForegroundJob());
    const auto stat = ProcessHandle::open(foreground.pid()).currentStat();
    ASSERT_TRUE(stat.has_value());
    EXPECT_NE(stat->terminal, 0);
    EXPECT_EQ(stat->processGroup, foreground.pid());
}
