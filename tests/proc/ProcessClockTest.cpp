/*
 * Checks reading a process's CPU time through its kernel clock, with this process and a forked
 * child. The child is taken through its two ends in order, first unreaped and then reaped.
 */
#include "proc/ProcessClock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvint;

TEST(ProcessClock, theClockIdIsTheKernelsAndAnEndedProcessReadsAsGone)
{
    clockid_t expected{};
    ASSERT_EQ(::clock_getcpuclockid(::getpid(), &expected), 0);
    EXPECT_EQ(ProcessClock::clockOf(::getpid()), expected);

    std::optional<clockid_t> clock;
    // Starts as true so that the false expected below has to come from the call.
    bool gone = true;
    const auto mine = ProcessClock::runtimeNs(::getpid(), clock, &gone);
    ASSERT_TRUE(mine.has_value());
    EXPECT_GT(*mine, 0u);
    EXPECT_FALSE(gone);

    // A child that has ended but not been reaped still has its clock, as it still has its /proc files.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped; a plain wait would already remove it here.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    std::optional<clockid_t> childClock;
    EXPECT_TRUE(ProcessClock::runtimeNs(child, childClock, &gone).has_value());
    EXPECT_FALSE(gone);

    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(ProcessClock::runtimeNs(child, childClock, &gone).has_value());
    EXPECT_TRUE(gone);
}
