/*
 * Runs the grid fuzzer with a fixed seed and checks its status and printed report. The tests share
 * one helper, which hands over the seed and an optional spin through environment variables,
 * captures the report in a temporary stream and returns it as lines. The environment belongs to
 * the whole process, so the helper clears both variables before it returns.
 */
#include "ui/devtools/Drive.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace corvint;

namespace {

struct FuzzRun {
    int status = -1;
    QStringList lines;
};

FuzzRun fuzz(std::int64_t iterations, const QByteArray &spin = {})
{
    qputenv("FUZZ_SEED", "20261214");
    // A null array stands for no spin, so a value inherited from the caller's environment is
    // removed.
    if (spin.isNull())
        qunsetenv("FUZZ_SPIN");
    else
        qputenv("FUZZ_SPIN", spin);
    std::FILE *out = std::tmpfile();
    FuzzRun run;
    run.status = Drive::gridFuzz(iterations, {std::nullopt, out});
    std::rewind(out);
    QFile file;
    if (file.open(out, QIODevice::ReadOnly))
        run.lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    file.close();
    // QFile doesn't own a handle it was opened on, so the stream is closed here, after QFile has
    // let go of it.
    std::fclose(out);
    qunsetenv("FUZZ_SEED");
    qunsetenv("FUZZ_SPIN");
    return run;
}

} // namespace

// The real table against random trees, pointer, expansion and selection changes: it must show and draw each tree.
TEST(GridFuzzTest, TheTableFollowsRandomTrees)
{
    const FuzzRun run = fuzz(600);
    ASSERT_GE(run.lines.size(), 5) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.status, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines.front(), "seed 20261214");
    EXPECT_TRUE(run.lines.at(1).startsWith("iteration 0: footprint ")) << run.lines.at(1).toStdString();
    // Both 0 and 500 lie within 600 iterations; with the seed, end and verdict lines that makes
    // the minimum of five.
    EXPECT_TRUE(run.lines.at(2).startsWith("iteration 500: footprint ")) << run.lines.at(2).toStdString();
    EXPECT_TRUE(run.lines.at(3).startsWith("end: footprint ")) << run.lines.at(3).toStdString();
    EXPECT_EQ(run.lines.back(), "ALL PASS (600 updates)");
}

TEST(GridFuzzTest, ZeroIterationsRunOnlyTheInPlaceCheck)
{
    const FuzzRun run = fuzz(0, "soon");
    ASSERT_EQ(run.lines.size(), 3) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.at(1).startsWith("end: footprint "));
    EXPECT_EQ(run.lines.at(2), "ALL PASS (0 updates)");
}

TEST(GridFuzzTest, SpinningLetsDeferredTableWorkRun)
{
    const FuzzRun run = fuzz(20, "0.01");
    EXPECT_EQ(run.status, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines.back(), "ALL PASS (20 updates)");
}
