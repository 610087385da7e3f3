#include "support/DevTool.h"

#include <gtest/gtest.h>

TEST(SelfTestRun, EveryWayToEndSuspendAndThrottleTheProbePasses)
{
    const DevToolRun run = runDevTool({"selftest-run"}, {}, 880000);
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.endsWith("\nALL PASS\n")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("\nFAIL ")) << run.output.toStdString();
    // Every page the runs drive exists now, so nothing may be left out.
    EXPECT_FALSE(run.output.contains("skipped:")) << run.output.toStdString();
    // Every run reported what it did.
    for (const char *heading : {"run 1:", "run 2:", "run 3:", "run 4:", "run 5:"})
        EXPECT_TRUE(("\n" + run.output).contains(QString("\n") + heading)) << heading;
}
