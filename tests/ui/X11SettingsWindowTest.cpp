// The settings window of the real corvint executable on the test's X display (Xvfb with a window manager): opened
// from the main window's menu key, in front, and closing it as the last window keeps Corvint running or quits it as
// "Keep Corvint running" says. Keeps a picture of the window in each appearance.
#include "core/Product.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &arguments)
{
    return run("/usr/bin/xdotool", arguments);
}

// The id of the visible top-level window with this exact title; empty when there is none.
QString visibleWindow(const QString &title)
{
    return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).section('\n', 0, 0);
}

bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

class X11SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(home.isValid());
        for (const char *folder : {"config/corvint", "runtime"})
            ASSERT_TRUE(QDir().mkpath(home.filePath(folder)));
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    // Explained before, so closing the main window doesn't stop for the sheet.
    void writeSettings(const QByteArray &more) const
    {
        QFile settings(home.filePath("config/corvint/" + corvint::Product::bundleID() + ".json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(R"({"explainedBackground": true, "toldHotkey": true)" + more + "}");
    }

    void launch(const QString &appearance)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // the application picks X11 itself
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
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
        EXPECT_TRUE(waitUntil([&] { return !(main = visibleWindow("Processes")).isEmpty(); }))
            << app.readAllStandardError().toStdString();
        EXPECT_TRUE(waitUntil([&] { return xdotool({"getactivewindow"}) == main; }));
        xdotool({"key", "ctrl+comma"});
        EXPECT_TRUE(waitUntil([&] { return !(settings = visibleWindow("Corvint Settings")).isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return xdotool({"getactivewindow"}) == settings; })) << "in front, with the keys";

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
        EXPECT_TRUE(waitUntil([&] { return xdotool({"getactivewindow"}) == window; })) << title.toStdString();
        xdotool({"key", "ctrl+w"});
        EXPECT_TRUE(waitUntil([&] { return visibleWindow(title).isEmpty(); })) << title.toStdString() << " closed";
    }

    QTemporaryDir home;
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
    QThread::msleep(500);
    EXPECT_EQ(app.state(), QProcess::Running) << "keep running is on";

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

TEST_F(X11SettingsWindowTest, ClosingItLastQuitsWhenCorvintIsNotKeptRunning)
{
    writeSettings(R"(, "keepRunning": false)");
    launch("dark");
    const auto [main, settings] = openSettings("settings-window-dark.png");

    closeWithKey(main, "Processes");
    QThread::msleep(300);
    EXPECT_EQ(app.state(), QProcess::Running) << "the settings window is still open";
    closeWithKey(settings, "Corvint Settings");
    ASSERT_TRUE(app.waitForFinished(10000)) << "quit with its last window";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

} // namespace
