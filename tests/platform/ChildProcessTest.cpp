#include "platform/ChildProcess.h"
#include "support/DescriptorLimitGuard.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

const QString sh = QStringLiteral("/bin/sh");

// Short limits keep the time-out tests quick; Shell's tests cover the real ones.
const ChildProcess::Limits quick{200ms, 300ms};

// The state letter of a process from /proc ('S', 'T', 'Z'...), or 0 when it is gone.
char processState(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const auto close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

bool isAlive(qint64 pid)
{
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// A process closes its descriptors a moment before it turns into a zombie; give it that moment.
bool endsSoon(qint64 pid)
{
    return test::pollFor([pid] { return !isAlive(pid); });
}

// Runs the script with a time-out that lets it reach its wait first: a second, doubled each time the output shows
// the time-out came before the script was ready, as a busy machine may not run it that far in a second.
ChildProcess::Completion runPastItsStart(const QString &script, const std::function<bool(const QByteArray &)> &ready)
{
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    for (std::chrono::milliseconds timeout = 1s;; timeout *= 2) {
        const auto result = ChildProcess::run(sh, {"-c", script}, timeout, ChildProcess::Errors::null, quick);
        if (ready(result.output) || std::chrono::steady_clock::now() > deadline)
            return result;
    }
}

} // namespace

TEST(ChildProcess, runReportsExitCodesSignalsAndLaunchFailures)
{
    struct Case {
        const char *name;
        QString program;
        QStringList args;
        bool launched;
        int status;
    };
    const Case cases[] = {
        {"exit code", sh, {"-c", "exit 3"}, true, 3},
        {"ended by a signal", sh, {"-c", "kill -USR1 $$"}, true, SIGUSR1},
        {"missing program", QStringLiteral("/nonexistent/program"), {}, false, -1},
        {"not executable", QStringLiteral("/etc/passwd"), {}, false, -1},
        {"relative path", QStringLiteral("sh"), {"-c", "exit 0"}, false, -1},
        {"NUL in an argument", sh, {"-c", QStringLiteral("exit 0") + QChar(0) + "1"}, false, -1},
    };
    for (const Case &c : cases) {
        const auto result = ChildProcess::run(c.program, c.args, 10s);
        EXPECT_EQ(result.launched, c.launched) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_TRUE(result.output.isEmpty()) << c.name;
    }
    ChildProcess child;
    EXPECT_FALSE(child.start(QStringLiteral("/nonexistent/program"), {}));
    EXPECT_EQ(child.errorString(), "could not launch /nonexistent/program: No such file or directory");
    EXPECT_EQ(child.pid(), 0);
}

TEST(ChildProcess, aMegabyteOfOutputArrivesWhole)
{
    const auto result = ChildProcess::run(QStringLiteral("/usr/bin/head"), {"-c", "1048576", "/dev/zero"}, 20s);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 1048576);
    EXPECT_EQ(result.output.count('\0'), 1048576);
}

TEST(ChildProcess, errorsAreMergedInOrderOrDiscarded)
{
    const QStringList script{"-c", "echo out1; echo err1 >&2; echo out2; echo err2 >&2"};
    EXPECT_EQ(ChildProcess::run(sh, script, 10s, ChildProcess::Errors::mergeWithOutput).output,
              "out1\nerr1\nout2\nerr2\n");
    EXPECT_EQ(ChildProcess::run(sh, script, 10s, ChildProcess::Errors::null).output, "out1\nout2\n");
}

TEST(ChildProcess, childStartsCleanInItsOwnGroup)
{
    // A descriptor of ours without close-on-exec, as a library might leave one.
    const int leaky = fcntl(STDERR_FILENO, F_DUPFD, 50);
    ASSERT_GE(leaky, 50);
    ChildProcess child;
    ASSERT_TRUE(child.start(sh, {"-c", QStringLiteral("cut -d' ' -f5 /proc/$$/stat;"
                                                      "[ -e /proc/$$/fd/%1 ] && echo leaked || echo clean;"
                                                      "readlink /proc/$$/fd/0;"
                                                      "grep SigIgn /proc/$$/status;"
                                                      "grep SigBlk /proc/$$/status")
                                           .arg(leaky)}));
    ::close(leaky);
    QByteArray output;
    while (child.readOutput(output, 10s) == ChildProcess::ReadResult::data) {
    }
    EXPECT_EQ(child.waitForExit(test::patience), 0);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5) << output.constData();
    EXPECT_EQ(lines[0].toLongLong(), child.pid()) << "the child leads its own process group";
    EXPECT_EQ(lines[1], "clean");
    EXPECT_EQ(lines[2], "/dev/null");
    bool ok = false;
    const auto ignored = lines[3].mid(lines[3].indexOf(':') + 1).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << lines[3].constData();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "the child gets the default SIGPIPE";
    EXPECT_EQ(lines[4].mid(lines[4].indexOf(':') + 1).trimmed().toULongLong(&ok, 16), 0u) << lines[4].constData();
    EXPECT_TRUE(ok) << "the child blocks no signal";
}

TEST(ChildProcess, theChildRunsUnderTheDescriptorLimitThisProcessWasGiven)
{
    const test::DescriptorLimitGuard guard;
    const rlim_t given = std::min<rlim_t>(guard.hard(), 1024) / 2;
    const rlim_t raised = guard.giveAndRaise(given);
    ASSERT_GT(raised, given);
    const QByteArray expected = QByteArray::number(qulonglong(given)) + '\n';
    EXPECT_EQ(ChildProcess::run(sh, {"-c", "ulimit -Sn"}, 10s).output, expected);
    // The streaming start the helper programs use, from a thread other than the one that raised the limit.
    auto streamed = std::async(std::launch::async, [] {
        ChildProcess child;
        QByteArray output;
        if (child.start(sh, {"-c", "ulimit -Sn"}))
            while (child.readOutput(output, 10s) == ChildProcess::ReadResult::data) {
            }
        child.waitForExit(test::patience);
        return output;
    });
    EXPECT_EQ(streamed.get(), expected);
    EXPECT_EQ(test::DescriptorLimitGuard::soft(), raised) << "this process keeps its raised limit";
}

TEST(ChildProcess, timeOutsEndTheChildAndWhatItStarted)
{
    struct Case {
        const char *name;
        QString script;
        int status;
        QByteArray output;
    };
    const Case cases[] = {
        {"SIGTERM suffices", "echo partial; exec sleep 30", SIGTERM, "partial\n"},
        {"SIGTERM ignored", "trap '' TERM; echo partial; sleep 30", SIGKILL, "partial\n"},
        // The child is done at once, but its grandchild holds the pipe; the group's SIGTERM must end it. The output
        // is the grandchild's pid.
        {"grandchild holds the pipe", "sleep 30 & echo $!", 0, {}},
    };
    for (const Case &c : cases) {
        // Each script writes once it is ready for the time-out.
        const auto result = runPastItsStart(c.script, [](const QByteArray &output) { return !output.isEmpty(); });
        EXPECT_TRUE(result.timedOut) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        if (!c.output.isEmpty()) {
            EXPECT_EQ(result.output, c.output) << c.name;
            continue;
        }
        const qint64 grandchild = result.output.trimmed().toLongLong();
        ASSERT_GT(grandchild, 0) << c.name;
        EXPECT_TRUE(endsSoon(grandchild)) << c.name;
    }
}

TEST(ChildProcess, aDescendantThatLeftTheGroupCannotHoldTheCallerForever)
{
    // The grandchild starts a session of its own, out of reach of the group's signals, and keeps the pipe open.
    const auto result = runPastItsStart("setsid /bin/sh -c 'echo $$; exec sleep 30' &",
                                        [](const QByteArray &output) { return !output.isEmpty(); });
    const qint64 grandchild = result.output.trimmed().toLongLong();
    ASSERT_GT(grandchild, 0) << result.output.constData();
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(isAlive(grandchild)) << "the call returned while the pipe was still held";
    EXPECT_EQ(result.status, 0) << "the child itself exited normally";
    ::kill(pid_t(grandchild), SIGKILL);
}

TEST(ChildProcess, longRunningChildTakesInputAndGivesOutputIncrementally)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral("/bin/cat"), {},
                            {ChildProcess::Input::pipe, ChildProcess::Output::pipe, ChildProcess::Errors::null}));
    EXPECT_TRUE(child.isRunning());
    QByteArray output;
    EXPECT_EQ(child.readOutput(output, 20ms), ChildProcess::ReadResult::timedOut);
    for (const char *line : {"+412\n", "-412\n"}) {
        ASSERT_TRUE(child.writeInput(line));
        const auto before = output.size();
        while (output.size() < before + 5)
            ASSERT_EQ(child.readOutput(output, 10s), ChildProcess::ReadResult::data);
    }
    EXPECT_EQ(output, "+412\n-412\n");
    child.closeInput();
    EXPECT_EQ(child.readOutput(output, 10s), ChildProcess::ReadResult::ended);
    EXPECT_EQ(child.waitForExit(test::patience), 0);
    EXPECT_FALSE(child.isRunning());
    EXPECT_FALSE(child.signal(SIGTERM)) << "a reaped child's pid is never signalled";
}

TEST(ChildProcess, writingToAChildThatHasGoneFailsQuietly)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(QStringLiteral("/bin/true"), {},
                            {ChildProcess::Input::pipe, ChildProcess::Output::null, ChildProcess::Errors::null}));
    EXPECT_EQ(child.waitForExit(test::patience), 0);
    EXPECT_FALSE(child.writeInput("+1\n")) << "a broken pipe is an error, not the end of this process";

    ChildProcess noInput;
    ASSERT_TRUE(noInput.start(QStringLiteral("/bin/true"), {}));
    EXPECT_FALSE(noInput.writeInput("x"));
    EXPECT_EQ(noInput.waitForExit(test::patience), 0);
}

TEST(ChildProcess, readingThreadDeliversChunksInOrderThenTheEnd)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(sh, {"-c", "for i in 1 2 3; do echo line$i; sleep 0.02; done"}));
    std::mutex mutex;
    QByteArray collected;
    std::promise<void> ended;
    ASSERT_TRUE(child.startReading(
        [&](const QByteArray &chunk) {
            std::lock_guard lock(mutex);
            collected += chunk;
        },
        [&] { ended.set_value(); }));
    EXPECT_FALSE(child.startReading([](const QByteArray &) {})) << "one reader at a time";
    ended.get_future().wait();
    EXPECT_EQ(collected, "line1\nline2\nline3\n");
    EXPECT_EQ(child.waitForExit(test::patience), 0);
}

TEST(ChildProcess, stopReadingReturnsWhileTheChildStillWrites)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(sh, {"-c", "while :; do echo tick; sleep 0.01; done"}));
    std::promise<void> first;
    std::once_flag once;
    std::atomic<int> chunksAfterStop{0};
    std::atomic<bool> stopped{false};
    bool endCalled = false;
    ASSERT_TRUE(child.startReading(
        [&](const QByteArray &) {
            if (stopped)
                ++chunksAfterStop;
            std::call_once(once, [&] { first.set_value(); });
        },
        [&] { endCalled = true; }));
    first.get_future().wait();
    child.stopReading();
    stopped = true;
    EXPECT_TRUE(child.signalGroup(SIGTERM));
    EXPECT_EQ(child.waitForExit(test::patience), SIGTERM);
    EXPECT_EQ(chunksAfterStop, 0);
    EXPECT_FALSE(endCalled) << "stopping is not the end of the output";
}

TEST(ChildProcess, destroyingAnUnfinishedChildNeitherKillsNorLeavesAZombie)
{
    qint64 pid = 0;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start(QStringLiteral("/bin/sleep"), {"30"}));
        pid = child.pid();
    }
    EXPECT_TRUE(isAlive(pid)) << "destruction does not signal the child";
    // The background reaper collects it once it exits. Until then nobody may reap it, so the pid is still ours.
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    EXPECT_TRUE(test::pollFor([pid] { return processState(pid) == 0; }));
}

TEST(ChildProcess, aCallbackMayStopItsOwnReading)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(sh, {"-c", "while :; do echo tick; sleep 0.01; done"}));
    std::atomic<int> chunks{0};
    std::promise<void> stoppedInside;
    ASSERT_TRUE(child.startReading([&](const QByteArray &) {
        if (++chunks == 1) {
            child.stopReading();
            stoppedInside.set_value();
        }
    }));
    stoppedInside.get_future().wait();
    ::usleep(50'000);
    EXPECT_EQ(chunks, 1);
    EXPECT_TRUE(child.signalGroup(SIGKILL));
    EXPECT_EQ(child.waitForExit(test::patience), SIGKILL);
}

// Quitting abandons the runs a background load is waiting on: the one in progress ends its child at once, the next
// doesn't start. In a child process of the test, as the switch is for good.
TEST(ChildProcessDeathTest, abandonedRunsEndTheirChildAndNewOnesDontStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto waiting = std::async(std::launch::async,
                                      [] { return ChildProcess::run(QStringLiteral("/bin/sleep"), {"300"}, 300s); });
            // Abandoned only once the child runs, so that the run in progress is what is tested.
            const bool started = test::pollFor([] {
                for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
                    std::ifstream children(task.path() / "children");
                    std::string pid;
                    if (children >> pid)
                        return true;
                }
                return false;
            });
            if (!started)
                std::_Exit(4);
            ChildProcess::abandonRuns();
            if (waiting.wait_for(test::patience) != std::future_status::ready)
                std::_Exit(2);
            const ChildProcess::Completion abandoned = waiting.get();
            const ChildProcess::Completion later = ChildProcess::run(QStringLiteral("/bin/true"), {}, 10s);
            std::_Exit(abandoned.launched && abandoned.timedOut && !later.launched ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
