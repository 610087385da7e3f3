#include "support/DevTool.h"

#include <gtest/gtest.h>

TEST(SelfTestGridFuzz, RandomTreesAllPass)
{
    const DevToolRun run = runDevTool({"gridfuzz", "2000"});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("\nALL PASS (2000 updates)\n")) << run.output.toStdString();
}

TEST(SelfTestGridFuzz, RandomTreesWithTheEventLoopTurningAllPass)
{
    const DevToolRun run = runDevTool({"gridfuzz", "200"}, {{"FUZZ_SPIN", "0.02"}});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("\nALL PASS (200 updates)\n")) << run.output.toStdString();
}
