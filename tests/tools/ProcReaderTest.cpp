/*
 * Checks how per-process counters are built from /proc text, at three depths. A fixture tree fixes
 * exact values for a whole listing and the load average, a literal stat line goes through
 * parseStat and then fromStat without touching a file, and the live /proc is read for the test's
 * own pid.
 */
#include "samplers/ProcReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvint;
using namespace corvint::tools;

TEST(ProcReader, readsEveryProcessOfAFixtureTree)
{
    const FsRoot root(CORVINT_FIXTURES "/toolproc");
    const std::vector<ProcCounters> procs = ProcReader::readAll(root);
    // 400 has no stat (it vanished): left out. "sys" and "loadavg" are not processes.
    ASSERT_EQ(procs.size(), 4u);

    // The indexes below rely on readAll giving ascending pids: 1, 2, 300, 301.
    const ProcCounters &init = procs[0];
    EXPECT_EQ(init.pid, 1);
    EXPECT_EQ(init.comm, "systemd");
    EXPECT_EQ(init.state, 'S');
    EXPECT_EQ(init.cpuTicks, 370u);
    EXPECT_EQ(init.memory, (5120u + 256u) * 1024u) << "RssAnon + VmSwap";
    EXPECT_EQ(init.threads, 2);
    EXPECT_EQ(init.runs, 42u) << "summed over its threads";
    EXPECT_EQ(init.startTicks, 30u);
    EXPECT_FALSE(init.kernelThread);

    const ProcCounters &kthread = procs[1];
    EXPECT_EQ(kthread.pid, 2);
    EXPECT_TRUE(kthread.kernelThread);
    EXPECT_EQ(kthread.memory, 0u) << "a kernel thread has no status to read and no memory of its own";
    EXPECT_EQ(kthread.runs, 7u);

    EXPECT_EQ(procs[2].pid, 300);
    // The name itself holds ") (", so it has to end at the last closing parenthesis of the stat
    // line, not the first.
    EXPECT_EQ(procs[2].comm, "a) (b c");
    EXPECT_EQ(procs[2].state, 'R');
    EXPECT_EQ(procs[2].cpuTicks, 12u);
    EXPECT_EQ(procs[2].memory, 100u * 1024u) << "no VmSwap line counts as none";
    EXPECT_EQ(procs[3].pid, 301);
    EXPECT_EQ(procs[3].memory, 12u * 1024u);

    const auto load = ProcReader::loadAverage(root);
    ASSERT_TRUE(load.has_value());
    EXPECT_DOUBLE_EQ(load->five, 0.48);
    EXPECT_FALSE(ProcReader::loadAverage(FsRoot("/nowhere")).has_value());
    EXPECT_TRUE(ProcReader::readAll(FsRoot("/nowhere")).empty());
}

// A stat line without the usage fields leaves its process out of the stand-in's rows.
TEST(ProcReader, countersNeedTheUsageFields)
{
    ProcFiles::Stat stat;
    ProcCounters c;
    // User and system time, 4 and 6, add up to 10 ticks; the flags, 0x400000, lack the kernel
    // thread bit 0x200000.
    ASSERT_TRUE(ProcFiles::parseStat("9 (a b) S 1 1 1 0 -1 4194304 0 0 0 0 4 6 0 0 20 0 3 0 77 0\n", stat));
    ASSERT_TRUE(ProcReader::fromStat(stat, c));
    EXPECT_EQ(c.comm, "a b");
    EXPECT_EQ(c.cpuTicks, 10u);
    EXPECT_EQ(c.threads, 3);
    EXPECT_EQ(c.startTicks, 77u);
    EXPECT_FALSE(c.kernelThread);
    // The user time is "x": parseStat still accepts the line, and only fromStat refuses it.
    ASSERT_TRUE(ProcFiles::parseStat("9 (a) S 1 1 1 0 -1 0 0 0 0 0 x 6 0 0 20 0 1 0 77", stat));
    EXPECT_FALSE(ProcReader::fromStat(stat, c));
}

TEST(ProcReader, readsItsOwnProcess)
{
    // Live figures change from run to run, so only lower bounds can be checked.
    const auto self = ProcReader::read(FsRoot(), getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_GT(self->memory, 0u);
    EXPECT_GE(self->threads, 1);
    EXPECT_GT(self->runs, 0u);
}
