// The screenshot rig end to end: scripts/devtool.sh runs `corvint --dev shots` in an isolated home under its own
// X server. The pictures stay in the build's screenshots folder for a person to look at.
#include "support/DevTool.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

TEST(SelfTestShots, PicturesEveryPageLightAndDarkAndTheSpecialOnes)
{
    const QString out = QStringLiteral(CORVINT_BINARY_DIR "/screenshots/shots");
    QDir(out).removeRecursively();
    const DevToolRun run = runDevTool({"shots", out, "3"}, {}, 240000, QProcess::SeparateChannels);
    ASSERT_FALSE(run.timedOut) << run.errors.toStdString();
    const QString &said = run.output;
    EXPECT_EQ(run.status, 0) << said.toStdString() << run.errors.toStdString();
    const QStringList lines = said.split('\n', Qt::SkipEmptyParts);

    const auto picture = [&](const QString &name) { return QImage(out + "/" + name); };
    for (const QString page : {"processes", "performance", "appHistory", "startup", "details", "services"})
        for (const QString appearance : {"light", "dark"}) {
            const QString name = page + "-" + appearance + ".png";
            EXPECT_EQ(picture(name).size(), QSize(1240, 780)) << name.toStdString();
            EXPECT_TRUE(lines.contains("wrote " + out + "/" + name)) << name.toStdString();
        }
    for (const QString appearance : {"light", "dark"}) {
        EXPECT_FALSE(picture("settings-" + appearance + ".png").isNull());
        const QImage panel = picture("menubar-panel-" + appearance + ".png");
        EXPECT_GT(panel.width(), 200);
        EXPECT_GT(panel.height(), 200);
    }
    EXPECT_NE(picture("processes-light.png"), picture("processes-dark.png"));
    for (const QString special :
         {"processes-selected-light.png", "processes-search-light.png", "performance-cores-light.png"})
        EXPECT_EQ(picture(special).size(), QSize(1240, 780)) << special.toStdString();
    // Login items need no consent here: there is no refusal to picture, and it says so.
    EXPECT_TRUE(picture("startup-denied-light.png").isNull());
    EXPECT_TRUE(lines.contains("skipped: startup-denied-light.png (login items here need no consent, so none is ever "
                               "refused)"))
        << said.toStdString();
    // Pieces that may not exist yet say so instead.
    for (const QString special : {"properties-light.png", "close-sheet-light.png"}) {
        const bool written = !picture(special).isNull();
        const bool skipped = std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith("skipped: ") && line.contains(special);
        });
        EXPECT_NE(written, skipped) << special.toStdString();
    }
    if (!picture("close-sheet-light.png").isNull()) {
        EXPECT_EQ(picture("close-window-light.png").size(), QSize(1240, 780));
    }
    EXPECT_EQ(picture("menubar-readouts.png").size(), QSize(584, 224));

    for (const QString start : {"processes: ", "cpu: ", "networks: [", "startup items: "})
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }))
            << start.toStdString() << "\n"
            << said.toStdString();
    EXPECT_FALSE(said.contains("couldn't write")) << said.toStdString();
}
