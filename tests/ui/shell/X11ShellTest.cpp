// The real corvint executable on the test's X display (Xvfb with a window manager): the window, the global
// shortcut, keeping running when closed, a second launch, and a quit by signal. Keeps a screenshot of the window.
#include "support/RealApp.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace corvint::test;

// The application's icon docked in trayer's panel: its size while it is shown there; empty when it isn't.
QSize dockedIcon()
{
    const QString panel = xdotool({"search", "--classname", "^panel$"}).section('\n', 0, 0);
    if (panel.isEmpty())
        return {};
    static const QRegularExpression icon(
        QStringLiteral(R"(^\s*(0x[0-9a-f]+) .*\("corvint" "Corvint"\)\s+(\d+)x(\d+)\+)"));
    for (const QString &line : runTool(QStringLiteral("/usr/bin/xwininfo"), {"-tree", "-id", panel}).split('\n')) {
        const QRegularExpressionMatch found = icon.match(line);
        if (!found.hasMatch())
            continue;
        if (!runTool(QStringLiteral("/usr/bin/xwininfo"), {"-id", found.captured(1)}).contains("IsViewable"))
            return {};
        return QSize(found.captured(2).toInt(), found.captured(3).toInt());
    }
    return {};
}

class X11ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(home.prepare());
        ASSERT_TRUE(home.writeSettings());
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    void launch(QProcess &process) const
    {
        process.setProcessEnvironment(home.environment());
        process.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), {});
        ASSERT_TRUE(process.waitForStarted());
    }

    AppHome home;
    QProcess app;
};

TEST_F(X11ShellTest, WindowShortcutKeepRunningSecondLaunchAndQuit)
{
    launch(app);
    QString window;
    ASSERT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
        << app.readAllStandardError().toStdString();

    // The window carries the application's icon for the taskbar and the window manager.
    const QString icon = runTool("/usr/bin/xprop", {"-id", window, "_NET_WM_ICON"});
    EXPECT_TRUE(icon.contains("Icon (16 x 16)")) << icon.left(200).toStdString();

    // A picture of the real window for a person to look at.
    QThread::msleep(1500);
    const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    EXPECT_EQ(
        QProcess::execute(QStringLiteral(CORVINT_BINARY_DIR "/tools/corvint-xshot"), {shots + "/main-window-x11.png"}),
        0);

    // The shortcut: to the front, then away, then back; twice, the second time right after the first, as a hurried
    // hand would. (A window shown again is a new native one.)
    ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }));
    for (int round = 1; round <= 2; ++round) {
        xdotool({"key", "ctrl+shift+Escape"});
        EXPECT_TRUE(pollUntil([&] { return visibleWindow("Processes").isEmpty(); }))
            << "hidden by the shortcut, round " << round;
        xdotool({"key", "ctrl+shift+Escape"});
        EXPECT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
            << "shown again, round " << round;
        EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }))
            << "and brought forward, round " << round;
    }

    // With the settings window open too, the shortcut hides the whole application, and brings all of it back.
    xdotool({"key", "ctrl+comma"});
    QString settings;
    ASSERT_TRUE(pollUntil([&] { return !(settings = visibleWindow("Corvint Settings")).isEmpty(); }));
    xdotool({"windowactivate", window});
    ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }));
    xdotool({"key", "ctrl+shift+Escape"});
    EXPECT_TRUE(pollUntil([&] {
        return visibleWindow("Processes").isEmpty() && visibleWindow("Corvint Settings").isEmpty();
    })) << "both hidden";
    xdotool({"key", "ctrl+shift+Escape"});
    EXPECT_TRUE(pollUntil([&] {
        window = visibleWindow("Processes");
        settings = visibleWindow("Corvint Settings");
        return !window.isEmpty() && !settings.isEmpty();
    })) << "both back";
    EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; })) << "the main window in front";
    xdotool({"windowactivate", settings});
    ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == settings; }));
    xdotool({"key", "alt+F4"});
    ASSERT_TRUE(pollUntil([&] { return visibleWindow("Corvint Settings").isEmpty(); }));
    xdotool({"windowactivate", window});
    ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }));

    // The menu's Close key closes it; keep running is on, so the application stays: a second launch hands over to
    // it and leaves, which it could not once it had quit on the close.
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(pollUntil([&] { return visibleWindow("Processes").isEmpty(); })) << "closed by Control-W";
    QProcess second;
    launch(second);
    ASSERT_TRUE(second.waitForFinished(patienceMs));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
        << "the first one reopened";
    EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; })) << "in front";
    EXPECT_EQ(app.state(), QProcess::Running) << "keep running is on";

    // Closing it from the window manager keeps it running too: the shortcut brings it back.
    xdotool({"key", "alt+F4"});
    EXPECT_TRUE(pollUntil([&] { return visibleWindow("Processes").isEmpty(); })) << "closed by the window manager";
    xdotool({"key", "ctrl+shift+Escape"});
    EXPECT_TRUE(pollUntil([&] { return !visibleWindow("Processes").isEmpty(); })) << "still there to show it";
    EXPECT_EQ(app.state(), QProcess::Running);

    // A logout's SIGTERM quits through the normal path.
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(patienceMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// The shortcut hides the application's windows and brings them back; the tray icon is none of them and stays docked
// in a real XEmbed tray at its size.
TEST_F(X11ShellTest, TrayIconStaysDockedThroughTheShortcut)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/trayer")))
        GTEST_SKIP() << "needs trayer (scripts/deps.sh)";
    QProcess tray;
    tray.start(QStringLiteral("/usr/bin/trayer"),
               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType",
                "true", "--transparent", "false"});
    ASSERT_TRUE(tray.waitForStarted());
    const auto stopTray = qScopeGuard([&] {
        tray.terminate();
        if (!tray.waitForFinished(5000)) {
            tray.kill();
            tray.waitForFinished(5000);
        }
    });
    ASSERT_TRUE(pollUntil([] { return !xdotool({"search", "--classname", "^panel$"}).isEmpty(); }));

    launch(app);
    QString window;
    ASSERT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
        << app.readAllStandardError().toStdString();
    QSize docked;
    ASSERT_TRUE(pollUntil([&] { return (docked = dockedIcon()).width() >= 16 && docked.height() >= 16; }))
        << "docked at first";
    ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }));

    for (int round = 1; round <= 2; ++round) {
        xdotool({"key", "ctrl+shift+Escape"});
        ASSERT_TRUE(pollUntil([&] { return visibleWindow("Processes").isEmpty(); })) << "hidden, round " << round;
        EXPECT_EQ(dockedIcon(), docked) << "still docked while hidden, round " << round;
        xdotool({"key", "ctrl+shift+Escape"});
        ASSERT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
            << "shown again, round " << round;
        ASSERT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }));
    }
    // The tray answers an icon that left it within moments; a while later it is still there, at its size.
    QThread::msleep(500);
    EXPECT_EQ(dockedIcon(), docked);
}

} // namespace
