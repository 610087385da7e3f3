// The watchdog as the real executable runs it.

#include "core/SpeedLimiter.h"
#include "platform/ChildProcess.h"
#include "platform/LibProc.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <csignal>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const QString corvintProgram = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint");
const QString host = QStringLiteral(CORVINT_BINARY_DIR "/tests/corvint_throttle_host");

// Runs the test without a display, as a watchdog started from a session that has lost it would be.
class WatchdogProcess : public ::testing::Test {
protected:
    // Child processes inherit the environment of the test, so clearing the variables here clears
    // them for each program it starts.
    void SetUp() override
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            // A variable that was not set is saved as a null array, one set to nothing as an empty
            // array that isn't null. TearDown relies on this to restore only what was there.
            m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved) {
            if (!value.isNull())
                qputenv(name, value);
        }
    }

private:
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

// Polls every 5 ms and gives the result of the last look, so a false return means that the time
// ran out.
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = test::patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // Looks once more after the deadline, as the condition may have come true during the last
    // sleep.
    return condition();
}

// One line of the watchdog's input: "+" adds a PID to those held and "-" takes it off, so '+' and
// 812 give "+812\n".
QByteArray line(char sign, pid_t pid)
{
    return sign + QByteArray::number(pid) + '\n';
}

// Counts a zombie as ended, because its parent may never collect it. In "812 (corvint) Z" the last
// ")" is at 12 and the state at 14.
bool hasEnded(std::int32_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const auto close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Reads in steps of 100 ms so that the deadline is checked even when nothing arrives. When time
// runs out it returns what it has, so the caller must still check that the child exited.
QByteArray readUntilEnd(ChildProcess &child)
{
    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    while (child.readOutput(output, 100ms) != ChildProcess::ReadResult::ended &&
           std::chrono::steady_clock::now() < deadline) {
    }
    return output;
}

} // namespace

TEST_F(WatchdogProcess, continuesEveryHeldPidWhenItsInputCloses)
{
    test::Child released({"/bin/sleep", "30"});
    test::Child held({"/bin/sleep", "30"});
    for (const auto *child : {&released, &held}) {
        // The test stops both children itself, so the watchdog's only effect to be seen is which
        // of them it continues.
        ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
        // The signal takes effect some time after kill returns, so the state has to be awaited.
        ASSERT_TRUE(child->waitForState([](char s) { return s == 'T'; }));
    }

    ChildProcess watchdog;
    ASSERT_TRUE(
        watchdog.start(corvintProgram, {"--efficiency-watchdog"},
                       {ChildProcess::Input::pipe, ChildProcess::Output::pipe, ChildProcess::Errors::mergeWithOutput}))
        << qPrintable(watchdog.errorString());
    // Both PIDs are added and one is taken off again. The lines between them hold no PID; they
    // must be skipped without losing the "-" line after them.
    ASSERT_TRUE(watchdog.writeInput(line('+', released.pid()) + line('+', held.pid()) + "+\n+abc\n\n" +
                                    line('-', released.pid())));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(watchdog.isRunning()) << "it waits for the end of its input";
    EXPECT_EQ(held.state(), 'T');

    // The end of the input is what tells a watchdog that its application is gone.
    watchdog.closeInput();
    EXPECT_EQ(readUntilEnd(watchdog), "") << "no complaint about a missing display";
    EXPECT_EQ(watchdog.waitForExit(test::patience), 0);
    EXPECT_TRUE(held.waitForState([](char s) { return s != 'T'; }));
    // Still stopped, because the watchdog may continue only the PIDs left on its list.
    EXPECT_EQ(released.state(), 'T');
}

TEST_F(WatchdogProcess, onlyTheFirstArgumentMakesAWatchdog)
{
    // With its input at its end from the start, a watchdog has nothing to do and ends at once.
    const auto watchdog = ChildProcess::run(corvintProgram, {"--efficiency-watchdog", "--later"}, test::patience,
                                            ChildProcess::Errors::mergeWithOutput);
    EXPECT_EQ(watchdog.status, 0);
    EXPECT_EQ(watchdog.output, "");

    // The option counts only in first place and only when it matches exactly: a longer word or
    // other letter case makes an ordinary launch.
    for (const QStringList &arguments : {QStringList{"--later", "--efficiency-watchdog"},
                                         QStringList{"--efficiency-watchdogs"}, QStringList{"--Efficiency-Watchdog"}}) {
        // An ordinary launch, which without a display says so and ends.
        const auto launch =
            ChildProcess::run(corvintProgram, arguments, test::patience, ChildProcess::Errors::mergeWithOutput);
        EXPECT_EQ(launch.status, 1) << qPrintable(arguments.join(' '));
        EXPECT_TRUE(launch.output.contains("needs a graphical session")) << launch.output.constData();
    }
}

TEST_F(WatchdogProcess, killingTheApplicationLeavesTheThrottledProcessRunning)
{
    // Never ends by itself and always has work, so it stays in a running state whenever it isn't
    // stopped.
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    ChildProcess application;
    ASSERT_TRUE(application.start(
        host, {corvintProgram, QString::number(busy.pid())},
        {ChildProcess::Input::null, ChildProcess::Output::pipe, ChildProcess::Errors::mergeWithOutput}))
        << qPrintable(application.errorString());
    QByteArray said;
    // One read may bring only part of the line. The loop also ends when the output ends or nothing
    // comes in time, and the ASSERT below then shows what was read.
    while (!said.contains('\n') && application.readOutput(said, test::patience) == ChildProcess::ReadResult::data) {
    }
    ASSERT_EQ(said, "held 1\n");
    ASSERT_TRUE(busy.waitForState([](char s) { return s == 'T'; })) << "throttled";

    std::int32_t watchdog = 0;
    // The watchdog is found by its parent, so this must come before the kill: an orphan is given
    // another parent.
    for (const auto &process : LibProc::allProcesses()) {
        if (process.ppid == application.pid())
            watchdog = process.pid;
    }
    ASSERT_GT(watchdog, 0) << "the application started its watchdog";

    // SIGKILL can't be caught, so no code of the application gets to continue the process. Only
    // the watchdog can, once the kernel has closed the pipe.
    ASSERT_TRUE(application.signal(SIGKILL));
    ASSERT_EQ(application.waitForExit(test::patience), SIGKILL);

    EXPECT_TRUE(busy.waitForState([](char s) { return s != 'T'; }));
    // A throttled process alternates between stopped and running, so one look proves little. It is
    // watched for 500 ms, and a single "T" in that time fails the test.
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    bool stoppedAgain = false;
    while (std::chrono::steady_clock::now() < deadline) {
        stoppedAgain |= busy.state() == 'T';
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(stoppedAgain);
    // Its work done, the watchdog has ended (a zombie, when nothing reaps orphans here, has ended too).
    EXPECT_TRUE(eventually([&] { return hasEnded(watchdog); }));
}

TEST_F(WatchdogProcess, laterChildrenDoNotKeepItsInputOpen)
{
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    // Held by pointer so that the limiter can be destroyed in the middle of the test.
    auto limiter = std::make_unique<SpeedLimiter>(
        SpeedLimiter::Options{nullptr, [] { return SpeedLimiter::startWatchdogProcess(corvintProgram); }});
    limiter->update(std::set<std::int32_t>{busy.pid()});
    std::int32_t watchdog = 0;
    for (const auto &process : LibProc::allProcesses()) {
        // The busy shell is a child of this process too, so the name is needed to tell the
        // watchdog from it.
        if (process.ppid == ::getpid() && process.comm == u"corvint")
            watchdog = process.pid;
    }
    ASSERT_GT(watchdog, 0);
    ASSERT_TRUE(busy.waitForState([](char s) { return s == 'T'; }));

    // Started the plainest way, inheriting every descriptor that is not close-on-exec.
    test::Child later({"/bin/sleep", "30"});
    // If the later child had inherited this end of the pipe, the pipe would stay open for its 30
    // seconds, and the watchdog would not see the end of its input here.
    limiter.reset(); // closes our end of the watchdog's input
    EXPECT_TRUE(eventually([&] { return hasEnded(watchdog); })) << "the watchdog saw its input end";
    // The limiter is gone, so the process it throttled must not be left stopped.
    EXPECT_NE(busy.state(), 'T');
}
