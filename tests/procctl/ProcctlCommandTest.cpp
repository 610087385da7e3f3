#include "procctl/ProcctlCommand.h"

#include "proc/FsRoot.h"
#include "proc/ProcFiles.h"
#include "support/Processes.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>

using namespace corvint;

namespace {

// "<pid>:<start ticks>" of a process as /proc shows it now; the ticks are 0 when it can't be read.
std::string word(pid_t pid, std::int64_t ticksOff = 0)
{
    ProcFiles::Stat stat;
    const auto text = FsRoot().readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::uint64_t ticks = text && ProcFiles::parseStat(*text, stat) ? stat.startTicks : 0;
    return std::to_string(pid) + ":" + std::to_string(std::int64_t(ticks) + ticksOff);
}

bool running(const test::Child &child)
{
    const char state = child.state();
    return state != 'Z' && state != '?';
}

int niceOf(pid_t pid)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
    return errno == 0 ? nice : 99;
}

// A child of this test with three threads that wait.
class ThreadedChild {
public:
    ThreadedChild()
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            std::thread([] { ::pause(); }).detach();
            std::thread([] { ::pause(); }).detach();
            for (;;)
                ::pause();
        }
    }
    ~ThreadedChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ThreadedChild(const ThreadedChild &) = delete;
    ThreadedChild &operator=(const ThreadedChild &) = delete;

    pid_t pid() const { return m_pid; }

    // Its thread ids once all three are there; empty when they never came.
    std::vector<pid_t> threads() const
    {
        for (int i = 0; i < 200; ++i) {
            std::vector<pid_t> tids;
            for (const std::string &name : FsRoot().listDir("/proc/" + std::to_string(m_pid) + "/task"))
                tids.push_back(std::stoi(name));
            if (tids.size() == 3)
                return tids;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    pid_t m_pid = -1;
};

} // namespace

TEST(ProcctlCommand, refusesEveryArgumentItDoesNotKnowAndActsOnNothing)
{
    test::Child child({"/bin/sleep", "30"});
    const std::string target = word(child.pid());
    const std::string pid = std::to_string(child.pid());
    std::vector<std::string> tooMany{"signal", "TERM"};
    tooMany.insert(tooMany.end(), 4097, target);
    const int nice = niceOf(child.pid());
    const std::vector<std::vector<std::string>> refused{
        {},
        {"signal"},
        {"signal", "TERM"},
        {"signal", "HUP", target},
        {"signal", "9", target},
        {"signal", "SIGKILL", target},
        {"kill", "TERM", target},
        {"signal", "TERM", target, "1:1"},
        {"signal", "TERM", target, "0:5"},
        {"signal", "TERM", target, "-1:5"},
        {"signal", "TERM", target, "0" + target},
        {"signal", "TERM", target, pid},
        {"signal", "TERM", target, pid + ":"},
        {"signal", "TERM", target, pid + ":x"},
        {"signal", "TERM", target, pid + ":-5"},
        {"signal", "TERM", target, target + ":1"},
        {"signal", "TERM", target, " " + target},
        {"signal", "TERM", target, "99999999999:1"},
        tooMany,
        {"renice", "5"},
        {"renice", "20", target},
        {"renice", "-21", target},
        {"renice", "+5", target},
        {"renice", "05", target},
        {"renice", "five", target},
        {"renice", "5", target, target},
    };
    for (const auto &arguments : refused) {
        const auto outcome = ProcctlCommand::run(arguments);
        EXPECT_EQ(outcome.status, ProcctlCommand::kUsage) << ::testing::PrintToString(arguments);
    }
    EXPECT_TRUE(running(child));
    EXPECT_EQ(niceOf(child.pid()), nice);
}

// Only the process that started when Corvint saw it is acted on; one whose pid has passed on, or that has gone, is
// left alone, and a run that finds nothing to act on says so with its own status.
TEST(ProcctlCommand, actsOnlyOnTheProcessThatStartedThen)
{
    test::Child meant({"/bin/sleep", "30"});
    test::Child later({"/bin/sleep", "30"});
    const int nice = niceOf(later.pid());
    const auto ended = ProcctlCommand::run({"signal", "TERM", word(meant.pid()), word(later.pid(), -1)});
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_TRUE(meant.waitForState([](char s) { return s == 'Z' || s == '?'; }));
    EXPECT_TRUE(running(later));

    EXPECT_EQ(ProcctlCommand::run({"signal", "KILL", word(later.pid(), 1), "2147483600:1"}).status,
              ProcctlCommand::kGone);
    EXPECT_EQ(ProcctlCommand::run({"renice", "7", word(later.pid(), 1)}).status, ProcctlCommand::kGone);
    EXPECT_TRUE(running(later));
    EXPECT_EQ(niceOf(later.pid()), nice);
}

// The check and the act are on the same process even when the pid passes to a new process between the look Corvint
// took and the moment root acts.
TEST(ProcctlCommand, aPidReusedSinceCorvintLookedIsLeftAlone)
{
    auto first = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
    const pid_t pid = first->pid();
    const std::string seen = word(pid);
    first.reset();
    const test::ChildAt successor(pid);
    if (successor.pid() < 0)
        GTEST_SKIP() << "the pid can't be given to a new process here (needs privilege)";
    ASSERT_TRUE(successor.waitForExec());
    const int nice = niceOf(pid);

    EXPECT_EQ(ProcctlCommand::run({"signal", "KILL", seen}).status, ProcctlCommand::kGone);
    EXPECT_EQ(ProcctlCommand::run({"renice", "9", seen}).status, ProcctlCommand::kGone);
    EXPECT_EQ(::kill(pid, 0), 0) << "the successor still runs";
    EXPECT_EQ(niceOf(pid), nice);
}

TEST(ProcctlCommand, reniceReachesEveryThreadTheProcessHasNow)
{
    const ThreadedChild child;
    const std::vector<pid_t> threads = child.threads();
    ASSERT_EQ(threads.size(), 3u);
    const auto outcome = ProcctlCommand::run({"renice", "6", word(child.pid())});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const pid_t tid : threads)
        EXPECT_EQ(niceOf(tid), 6) << tid;
}

// A thread's id is no process's: neither ending nor a new priority reaches the process through it, and the run says
// the process isn't there rather than how the kernel put it.
TEST(ProcctlCommand, aThreadsIdIsNoProcess)
{
    const ThreadedChild child;
    const std::vector<pid_t> threads = child.threads();
    ASSERT_EQ(threads.size(), 3u);
    const pid_t thread = threads[0] == child.pid() ? threads[1] : threads[0];
    const int nice = niceOf(child.pid());
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"signal", "KILL", word(thread)}, {"signal", "TERM", word(thread)}, {"renice", "11", word(thread)}}) {
        const auto outcome = ProcctlCommand::run(arguments);
        EXPECT_EQ(outcome.status, ProcctlCommand::kGone) << ::testing::PrintToString(arguments);
        EXPECT_EQ(outcome.output, "");
    }
    EXPECT_EQ(::kill(child.pid(), 0), 0);
    for (const pid_t tid : threads)
        EXPECT_EQ(niceOf(tid), nice) << tid;
}

// Between listing a process's threads and acting on one, the thread may end and its id go to another process: the
// value set through that id is taken back, and only the process's own threads keep it.
TEST(ProcctlCommand, reniceTakesBackWhatLandedOnAnotherProcess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving another process its priority back needs privilege";
    const ThreadedChild child;
    const std::vector<pid_t> threads = child.threads();
    ASSERT_EQ(threads.size(), 3u);
    test::Child stranger({"/bin/sleep", "30"});
    ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(stranger.pid()), 3), 0);
    const int folder = ::open(("/proc/" + std::to_string(child.pid())).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    EXPECT_EQ(ProcctlCommand::reniceThreads(folder, {stranger.pid()}, 12), ESRCH);
    std::vector<std::int32_t> mixed(threads.begin(), threads.end());
    mixed.insert(mixed.begin() + 1, stranger.pid());
    EXPECT_EQ(ProcctlCommand::reniceThreads(folder, mixed, 12), 0);
    ::close(folder);
    EXPECT_EQ(niceOf(stranger.pid()), 3);
    for (const pid_t tid : threads)
        EXPECT_EQ(niceOf(tid), 12) << tid;
}

TEST(ProcctlCommand, theProgramExitsWithTheOutcomesStatus)
{
    test::Child child({"/bin/sleep", "30"});
    const QString program = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-procctl");
    struct Case {
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {{"signal", "TERM", "1:1"}, ProcctlCommand::kUsage},
        {{"signal", "TERM", QString::fromStdString(word(child.pid(), 1))}, ProcctlCommand::kGone},
        {{"signal", "TERM", QString::fromStdString(word(child.pid()))}, 0},
    };
    for (const Case &c : cases) {
        QProcess tool;
        tool.start(program, c.arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), c.status) << c.arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(child.waitForState([](char s) { return s == 'Z' || s == '?'; }));
}
