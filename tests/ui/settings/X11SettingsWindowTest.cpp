// The settings window of the real corvint executable on the test's X display (Xvfb with a window manager): opened
// from the main window's menu key, in front, and closing it as the last window keeps Corvint running or quits it as
// "Keep Corvint running" says. Keeps a picture of the window in each appearance.
#include "support/RealApp.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace corvint::test;

class X11SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(home.prepare());
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    void writeSettings(const QByteArray &more) const { ASSERT_TRUE(home.writeSettings(more)); }

    void launch(const QString &appearance)
    {
        QProcessEnvironment env = home.environment();
        env.insert("CORVINT_APPEARANCE", appearance);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), {});
        ASSERT_TRUE(app.waitForStarted());
    }

    // Opens the settings window with the menu's key from the main window and keeps a picture of it; returns the ids
    // of the main window and the settings window.
    std::pair<QString, QString> openSettings(const QString &picture)
    {
        QString main;
        QString settings;
        EXPECT_TRUE(pollUntil([&] { return !(main = visibleWindow("Processes")).isEmpty(); }))
            << app.readAllStandardError().toStdString();
        EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == main; }));
        xdotool({"key", "ctrl+comma"});
        EXPECT_TRUE(pollUntil([&] { return !(settings = visibleWindow("Corvint Settings")).isEmpty(); }));
        EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == settings; })) << "in front, with the keys";

        QThread::msleep(800);
        const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        EXPECT_EQ(QProcess::execute(QStringLiteral(CORVINT_BINARY_DIR "/tools/corvint-xshot"),
                                    {shots + "/" + picture, settings}),
                  0);
        return {main, settings};
    }

    // Closes a window with the Close key while it has the keys.
    void closeWithKey(const QString &window, const QString &title)
    {
        xdotool({"windowactivate", "--sync", window});
        EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; })) << title.toStdString();
        xdotool({"key", "ctrl+w"});
        EXPECT_TRUE(pollUntil([&] { return visibleWindow(title).isEmpty(); })) << title.toStdString() << " closed";
    }

    // Whether the application still runs after what the test did last: it has taken that in when it shows its main
    // window for the global shortcut pressed after it, which it could not once it had quit.
    bool stillAnswers()
    {
        xdotool({"key", "ctrl+shift+Escape"});
        return pollUntil([&] { return !visibleWindow("Processes").isEmpty(); }) && app.state() == QProcess::Running;
    }

    AppHome home;
    QProcess app;
};

TEST_F(X11SettingsWindowTest, OpensInFrontAndClosingItLastKeepsCorvintRunning)
{
    writeSettings({});
    launch("light");
    const auto [main, settings] = openSettings("settings-window-light.png");

    closeWithKey(main, "Processes");
    EXPECT_FALSE(visibleWindow("Corvint Settings").isEmpty()) << "the settings window stays";
    closeWithKey(settings, "Corvint Settings");
    EXPECT_TRUE(stillAnswers()) << "keep running is on";

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(patienceMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(X11SettingsWindowTest, ClosingItLastQuitsWhenCorvintIsNotKeptRunning)
{
    writeSettings(R"(, "keepRunning": false)");
    launch("dark");
    const auto [main, settings] = openSettings("settings-window-dark.png");

    closeWithKey(main, "Processes");
    ASSERT_TRUE(stillAnswers()) << "the settings window is still open";
    closeWithKey(visibleWindow("Processes"), "Processes");
    closeWithKey(settings, "Corvint Settings");
    ASSERT_TRUE(app.waitForFinished(patienceMs)) << "quit with its last window";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

} // namespace
