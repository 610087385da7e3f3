#include "support/DevTool.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(SelfTestHang, AFrozenProbeIsFlaggedAndEndedByOneEndTask)
{
    const DevToolRun run = runDevTool({"selftest-hang"});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.endsWith("\nALL PASS\n")) << run.output.toStdString();
    const QRegularExpressionMatch flagged = QRegularExpression("\n  flagged after (\\d+\\.\\d) s\n").match(run.output);
    ASSERT_TRUE(flagged.hasMatch()) << run.output.toStdString();
    std::printf("flagged after %s s\n", qPrintable(flagged.captured(1)));
}
