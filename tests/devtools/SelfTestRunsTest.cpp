// The soak, motion and audit runs end to end: scripts/devtool.sh runs them in an isolated home under its own X
// server on the live sampler.
#include "support/DevTool.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace {

// Errors are kept apart from the lines, so a test can demand an exact standard output.
struct Ran {
    int status = -1;
    QStringList lines;
    QString errors;
};

// Blank lines are dropped, so the indexes and counts in the tests refer to lines with text.
Ran devtool(const QStringList &arguments, int timeoutMs)
{
    const DevToolRun run = runDevTool(arguments, {}, timeoutMs, QProcess::SeparateChannels);
    return {run.status, run.output.split('\n', Qt::SkipEmptyParts), run.errors};
}

} // namespace

// Serial: its figures need the cores to themselves.
TEST(SelfTestSoak, AProcessesPageSoakOfTwentyFiveSecondsMeasuresThreeCycles)
{
    const Ran ran = devtool({"soak", "processes", "25"}, 90000);
    EXPECT_EQ(ran.status, 0) << ran.errors.toStdString();
    // One decimal and two blanks are required: "cpu 3.4%  footprint 210 MB" fits, "cpu 3%
    // footprint 210 MB" doesn't.
    const QRegularExpression shape(QStringLiteral("^cpu \\d+\\.\\d%  footprint \\S.*$"));
    QStringList measured;
    // The run may print other lines as well; those that begin with "cpu " are the measurements,
    // one for each cycle.
    std::copy_if(ran.lines.begin(), ran.lines.end(), std::back_inserter(measured),
                 [](const QString &line) { return line.startsWith("cpu "); });
    ASSERT_EQ(measured.size(), 3) << ran.lines.join('\n').toStdString();
    for (const QString &line : measured)
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(measured.contains(QStringLiteral("footprint 0 bytes")));
}

TEST(SelfTestRuns, SoakTakesOnlyANumberOfSeconds)
{
    const Ran ran = devtool({"soak", "processes", "soon"}, 60000);
    // A refused argument gives status 2 and the usage text on the error channel, with nothing on
    // standard output that could pass for a measurement.
    EXPECT_EQ(ran.status, 2);
    EXPECT_TRUE(ran.errors.contains("usage: corvint --dev")) << ran.errors.toStdString();
    EXPECT_TRUE(ran.lines.isEmpty());
}

TEST(SelfTestRuns, MotionOnTheTablePageSaysSoAndWritesNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("motion");
    const Ran ran = devtool({"motion", out}, 90000);
    EXPECT_EQ(ran.status, 0) << ran.errors.toStdString();
    EXPECT_EQ(ran.lines, QStringList({"motion: the Processes page is a table now; nothing to record"}));
    // isEmpty() is also true for a folder that doesn't exist, so a run that never creates it
    // passes.
    EXPECT_TRUE(QDir(out).isEmpty()) << QDir(out).entryList(QDir::Files).join(' ').toStdString();
}

TEST(SelfTestRuns, MotionOnTheDeclarativePageFilmsEverySequence)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("motion");
    const Ran ran = devtool({"motion", out, "--declarative"}, 120000);
    EXPECT_EQ(ran.status, 0) << ran.errors.toStdString();
    for (const QString &line : ran.lines)
        EXPECT_TRUE(line.startsWith("wrote " + out + "/")) << line.toStdString();
    const QStringList frames = QDir(out).entryList({"*.png"}, QDir::Files, QDir::Name);
    // The sequences have 14, 16 and 12 frames, 42 in all. Numbering starts at 00, so their last
    // frames are 13, 15 and 11.
    EXPECT_EQ(frames.size(), 14 + 16 + 12) << frames.join(' ').toStdString();
    for (const char *name : {"sort-00.png", "sort-13.png", "tick-15.png", "inspector-00.png", "inspector-11.png"})
        EXPECT_TRUE(frames.contains(QLatin1String(name))) << name;
}

TEST(SelfTestRuns, AuditListsTheMachineAndAtMostTwelveProcesses)
{
    const Ran ran = devtool({"audit"}, 90000);
    EXPECT_EQ(ran.status, 0) << ran.errors.toStdString();
    // One line for the computer and at least one process make two; twelve processes make the upper
    // limit of thirteen.
    ASSERT_GE(ran.lines.size(), 2) << ran.lines.join('\n').toStdString();
    ASSERT_LE(ran.lines.size(), 13) << ran.lines.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^whole computer cpu \\d+\\.\\d%  memory used \\S"))
                    .match(ran.lines.front())
                    .hasMatch())
        << ran.lines.front().toStdString();
    // A row is a number, a share with one decimal, a field exactly ten characters wide and some
    // text. The second capture is the share.
    const QRegularExpression row(QStringLiteral("^ *(\\d+) +(\\d+\\.\\d)% of a core  .{10}  .+$"));
    // Starts far above a real share, so the first row passes; equal neighbours are allowed.
    double previous = 1e9;
    for (qsizetype i = 1; i < ran.lines.size(); ++i) {
        const QRegularExpressionMatch match = row.match(ran.lines[i]);
        ASSERT_TRUE(match.hasMatch()) << ran.lines[i].toStdString();
        const double share = match.captured(2).toDouble();
        EXPECT_LE(share, previous) << "busiest first";
        previous = share;
    }
}

// A run cut short ends with everything it started, X server included, and says why it failed.
TEST(SelfTestRuns, ARunThatOverstaysEndsWholeAndSaysSo)
{
    // Ten minutes are asked for and four seconds allowed, so the run can't end by itself first.
    const DevToolRun run = runDevTool({"soak", "none", "600"}, {}, 4000, QProcess::SeparateChannels);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.status, -1);
    EXPECT_TRUE(run.errors.endsWith("(devtool.sh soak none 600 didn't end within 4 s)")) << run.errors.toStdString();
    // The id is negated for kill() below, where 0 would mean the test's own process group, so it
    // has to be positive.
    ASSERT_GT(run.session, 0);
    // A member that is ending is reaped by its parent or init within moments.
    bool gone = false;
    // A hundred tries 50 ms apart wait about five seconds at most.
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 delivers nothing and only asks whether the group has members. Just ESRCH counts
        // as gone: a refusal for lack of permission would mean that one still exists.
        gone = ::kill(-run.session, 0) != 0 && errno == ESRCH;
        if (!gone)
            ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "a process of session " << run.session << " still runs";
}
