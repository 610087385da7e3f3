// The web site's pictures end to end on demo data, through scripts/devtool.sh (isolated home, own X server). They
// stay in the build's screenshots folder for a person to look at.
#include "support/DevTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

TEST(SelfTestSite, TheTourOnDemoData)
{
    // The pictures go into the build tree, not a temporary folder, so they outlast the test.
    // Clearing the folder first keeps a picture from an earlier run from passing for one of this
    // run's.
    const QString out = QStringLiteral(CORVINT_BINARY_DIR "/screenshots/site");
    QDir(out).removeRecursively();
    QElapsedTimer elapsed;
    elapsed.start();
    // Separate channels keep the error text out of the output, which is read line by line below.
    const DevToolRun run = runDevTool({"site", out, "0", "--demo"}, {}, 240000, QProcess::SeparateChannels);
    ASSERT_FALSE(run.timedOut) << run.errors.toStdString();
    const qint64 lasted = elapsed.elapsed();
    const QString &said = run.output;
    EXPECT_EQ(run.status, 0) << said.toStdString() << run.errors.toStdString();
    EXPECT_GE(lasted, 62000);
    const QStringList lines = said.split('\n', Qt::SkipEmptyParts);

    QStringList expected;
    for (const QString appearance : {"light", "dark"})
        expected << "site-processes-cpu-" + appearance + ".png"
                 << "site-processes-memory-" + appearance + ".png";
    expected << "site-search-light.png"
             << "site-selected-light.png"
             << "site-appHistory-light.png"
             << "site-appHistory-energy-light.png"
             << "site-startup-light.png"
             << "site-services-light.png"
             << "site-details-light.png";
    for (const QString appearance : {"light", "dark"})
        for (int k = 1; k <= 6; ++k)
            expected << QStringLiteral("site-panel-%1-%2.png").arg(appearance).arg(k);
    expected << "site-readouts.png"
             << "site-performance-light.png"
             << "site-performance-dark.png"
             << "site-performance-cores-light.png";
    // Four processes pictures, seven single light ones, two times six panels and four last ones: 4
    // + 7 + 12 + 4 = 27.
    ASSERT_EQ(expected.size(), 27);

    // Picture 6 needs a table of apps on the Processes page; without one it says it was skipped.
    const auto selected =
        std::find_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("selected: "); });
    if (selected != lines.end()) {
        EXPECT_EQ(*selected, "selected: Wayfarer 6") << "the demo's busiest app";
    } else {
        EXPECT_TRUE(said.contains("skipped: site-selected-light.png")) << said.toStdString();
        // Taking the name out leaves the other 26 in their order, so the comparison below still
        // holds.
        expected.removeAll("site-selected-light.png");
    }
    QStringList written;
    // Cuts "wrote ", the folder and the slash off, leaving the bare file name. Other lines, such
    // as "selected: ", are passed over.
    for (const QString &line : lines)
        if (line.startsWith("wrote " + out + "/"))
            written << line.mid(int(("wrote " + out + "/").size()));
    // Comparing whole lists also catches a picture that is missing, written twice or not expected.
    EXPECT_EQ(written, expected) << "in the tour's order";
    // A null image means the file is absent or can't be decoded, so a "wrote" line alone isn't
    // enough.
    for (const QString &name : expected)
        EXPECT_FALSE(QImage(out + "/" + name).isNull()) << name.toStdString();
    EXPECT_EQ(QImage(out + "/site-processes-cpu-light.png").size(), QSize(1240, 780));
    EXPECT_EQ(QImage(out + "/site-readouts.png").size(), QSize(584, 224));
}
