// The real corvint executable with a home a careless or hostile neighbour has been at: desktop entries, autostart
// entries and user units that are links to named pipes, /dev/zero or an endless device, link loops, folders and huge
// files, beside good ones. The process list still fills, and a logout's SIGTERM still ends the program, whichever
// page it opened on.
#include "support/HostileFiles.h"
#include "support/RealApp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

using namespace corvint::test;

class X11HostileHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(home.prepare());
        const std::string base = home.path().toStdString();
        const std::string entry = "[Desktop Entry]\nType=Application\nExec=/bin/true\nName=";
        std::filesystem::create_directories(base + "/data/applications/deeper");
        std::ofstream(base + "/data/applications/org.example.Good.desktop") << entry << "Good\n";
        std::filesystem::create_directories(base + "/config/autostart");
        std::ofstream(base + "/config/autostart/good.desktop") << entry << "Good\n";
        makeEveryHostile(base + "/data/applications", ".desktop");
        std::filesystem::create_symlink(".", base + "/data/applications/loop");
        std::filesystem::create_symlink("..", base + "/data/applications/deeper/up");
        makeEveryHostile(base + "/config/autostart", ".desktop");
        makeEveryHostile(base + "/config/systemd/user", ".service");
        // A themed icon an autostart entry and an installed app name, whose files in the user's icon folder are a
        // pipe and a link to one: at every size the lookup may pick.
        std::ofstream(base + "/config/autostart/themed.desktop") << entry << "Themed\nIcon=hostile-icon\n";
        std::ofstream(base + "/data/applications/org.example.Themed.desktop") << entry << "Themed\nIcon=hostile-icon\n";
        for (const char *size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "96x96", "128x128", "256x256"}) {
            std::filesystem::create_directories(base + "/data/icons/hicolor/" + size + "/apps");
            makeHostile(base + "/data/icons/hicolor/" + size + "/apps/hostile-icon.png", Hostile::pipe);
        }
        std::filesystem::create_directories(base + "/data/icons/hicolor/scalable/apps");
        makeHostile(base + "/data/icons/hicolor/scalable/apps/hostile-icon.svg", Hostile::pipeLink);
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    // Isolated as the developer entries want it, which the plain program doesn't mind.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = home.environment();
        env.insert("CORVINT_DEV_HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        return env;
    }

    void launch(const QStringList &arguments)
    {
        app.setProcessEnvironment(environment());
        app.start(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint"), arguments);
        ASSERT_TRUE(app.waitForStarted());
    }

    AppHome home;
    QProcess app;
};

TEST_F(X11HostileHome, TheProcessListFills)
{
    // The audit samples the live machine for some seconds, then lists the busiest processes it saw.
    launch({"--dev", "audit"});
    ASSERT_TRUE(app.waitForFinished(120000)) << "the audit never ended";
    const QString said = QString::fromUtf8(app.readAllStandardOutput());
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    static const QRegularExpression process(QStringLiteral("^\\s*\\d+\\s+[0-9.]+% of a core"),
                                            QRegularExpression::MultilineOption);
    EXPECT_TRUE(said.contains(process)) << said.toStdString();
}

TEST_F(X11HostileHome, SigtermEndsItOnEitherStartPage)
{
    for (const auto &[page, title] : {std::pair("processes", "Processes"), std::pair("startup", "Startup Apps")}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(home.writeSettings(QByteArray(R"(, "startPage": ")") + page + "\""));
        launch({});
        ASSERT_TRUE(pollUntil([&] { return !visibleWindow(title).isEmpty(); }))
            << app.readAllStandardError().toStdString();
        // Long enough for several samples, and for the startup list to be read in the background.
        QThread::msleep(3000);
        ASSERT_EQ(app.state(), QProcess::Running);
        QElapsedTimer waited;
        waited.start();
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        // A second is what it takes; the bound is generous for a loaded machine, but a program stuck on a file never
        // meets it.
        ASSERT_TRUE(app.waitForFinished(10000)) << "still running after SIGTERM";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        RecordProperty(std::string("sigterm-ms-") + page, int(waited.elapsed()));
    }
}

// The pages that draw outside icons, reached from the keyboard one after the other, then SIGTERM.
TEST_F(X11HostileHome, SwitchingPagesAndSigtermPassAThemedIconThatIsAPipe)
{
    ASSERT_TRUE(home.writeSettings(R"(, "startPage": "processes")"));
    launch({});
    QString window;
    ASSERT_TRUE(pollUntil([&] { return !(window = visibleWindow("Processes")).isEmpty(); }))
        << app.readAllStandardError().toStdString();
    for (const auto &[key, title] :
         {std::pair("ctrl+4", "Startup Apps"), std::pair("ctrl+6", "Services"), std::pair("ctrl+1", "Processes")}) {
        SCOPED_TRACE(title);
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", "--clearmodifiers", key});
        ASSERT_TRUE(pollUntil([&] { return !visibleWindow(title).isEmpty(); })) << "the page never showed";
    }
    ASSERT_EQ(app.state(), QProcess::Running);
    QElapsedTimer waited;
    waited.start();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000)) << "still running after SIGTERM";
    EXPECT_EQ(app.exitCode(), 0);
    RecordProperty("sigterm-ms", int(waited.elapsed()));
}

} // namespace
