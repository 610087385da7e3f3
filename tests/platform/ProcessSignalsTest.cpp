/*
 * Sends signals to a real sleep child, to a pid beyond any in use and to pids standing for init or
 * groups, expecting 0 or an errno value back.
 */
#include "platform/ProcessSignals.h"
#include "platform/ChildProcess.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace corvint;
using namespace std::chrono_literals;

TEST(ProcessSignals, signalsOneProcessAndReportsErrorNumbers)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral("/bin/sleep"), {"30"}));
    EXPECT_EQ(ProcessSignals::send(child.pid(), 0), 0);
    EXPECT_EQ(ProcessSignals::send(child.pid(), SIGKILL), 0);
    // The wait returns the number of the signal that ended the child, so this shows SIGKILL
    // arrived.
    EXPECT_EQ(child.waitForExit(test::patience), SIGKILL);

    EXPECT_EQ(ProcessSignals::send(0x7ffffff0, 0), ESRCH) << "beyond any pid";
    EXPECT_EQ(ProcessSignals::errorText(EPERM), "Operation not permitted");
}

TEST(ProcessSignals, pidsThatNameGroupsAreRefused)
{
    // Signal 0 only probes, so a fault here could not harm the test run.
    for (const qint32 pid : {1, 0, -1, -12345})
        EXPECT_EQ(ProcessSignals::send(pid, 0), EINVAL) << pid;
}
