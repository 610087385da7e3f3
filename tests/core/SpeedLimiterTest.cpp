#include "core/SpeedLimiter.h"

#include "platform/BackgroundPriority.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// Records what the throttle would do to processes, and by which thread.
class FakeControl final : public SpeedLimiter::Control {
public:
    struct Sent {
        std::int32_t pid;
        int signal;
        std::thread::id thread;
    };

    bool hold(const ProcessTarget &target) override
    {
        std::lock_guard lock(m_mutex);
        if (target.pid < 2 || gone.count(target.pid))
            return false;
        held.push_back(target.pid);
        return true;
    }
    void drop(std::int32_t) override {}
    int signal(std::int32_t pid, int signal) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back({pid, signal, std::this_thread::get_id()});
        return gone.count(pid) ? ESRCH : 0;
    }
    bool isForegroundJob(std::int32_t pid) override
    {
        std::lock_guard lock(m_mutex);
        return foreground.count(pid) > 0;
    }

    // What the given thread sent, in order.
    std::vector<std::pair<std::int32_t, int>> sentBy(std::thread::id thread) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<std::int32_t, int>> out;
        for (const Sent &s : m_sent) {
            if (s.thread == thread)
                out.emplace_back(s.pid, s.signal);
        }
        return out;
    }
    int count(std::int32_t pid, int signal) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_sent.begin(), m_sent.end(),
                                 [&](const Sent &s) { return s.pid == pid && s.signal == signal; }));
    }
    void setGone(std::int32_t pid)
    {
        std::lock_guard lock(m_mutex);
        gone.insert(pid);
    }

    std::set<std::int32_t> gone;
    std::set<std::int32_t> foreground;
    std::vector<std::int32_t> held;

private:
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// Watchdogs that record what they are told; a test makes them die or refuse writes.
struct FakeWatchdogs {
    struct State {
        std::vector<QByteArray> writes;
        bool running = true;
        bool acceptsWrites = true;
    };
    class Channel final : public SpeedLimiter::WatchdogChannel {
    public:
        explicit Channel(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool isRunning() override { return m_state->running; }
        bool write(const QByteArray &text) override
        {
            if (!m_state->running || !m_state->acceptsWrites)
                return false;
            m_state->writes.push_back(text);
            return true;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::function<std::unique_ptr<SpeedLimiter::WatchdogChannel>()> starter()
    {
        return [this]() -> std::unique_ptr<SpeedLimiter::WatchdogChannel> {
            if (!canStart)
                return nullptr;
            started.push_back(std::make_shared<State>());
            return std::make_unique<Channel>(started.back());
        };
    }

    bool canStart = true;
    std::vector<std::shared_ptr<State>> started;
};

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = test::patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// True when `ok` holds for the child's state every few milliseconds over the whole period.
bool throughout(const test::Child &child, std::chrono::milliseconds period, const std::function<bool(char)> &ok)
{
    const auto deadline = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ok(child.state()))
            return false;
        std::this_thread::sleep_for(3ms);
    }
    return true;
}

char stateOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = file.readAll();
    const auto close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() ? '?' : text[close + 2];
}

SpeedLimiter::Options withoutWatchdog()
{
    SpeedLimiter::Options options;
    options.startWatchdog = [] { return nullptr; };
    return options;
}

} // namespace

TEST(SpeedLimiter, releasesAtOnceAndTellsTheWatchdogInOneWrite)
{
    auto control = std::make_shared<FakeControl>();
    FakeWatchdogs watchdogs;
    SpeedLimiter limiter({control, watchdogs.starter()});
    const auto caller = std::this_thread::get_id();

    limiter.update(std::set<std::int32_t>{100, 200});
    ASSERT_EQ(watchdogs.started.size(), 1u);
    EXPECT_EQ(watchdogs.started[0]->writes, std::vector<QByteArray>{"+100\n+200\n"});
    EXPECT_TRUE(control->sentBy(caller).empty()) << "added pids wait for the next stop burst";

    limiter.update(std::set<std::int32_t>{200, 300});
    EXPECT_EQ(control->sentBy(caller), (std::vector<std::pair<std::int32_t, int>>{{100, SIGCONT}}));
    EXPECT_EQ(watchdogs.started[0]->writes.back(), "+300\n-100\n");
    EXPECT_EQ(limiter.pids(), (std::set<std::int32_t>{200, 300}));

    limiter.update(std::set<std::int32_t>{300, 200});
    EXPECT_EQ(control->sentBy(caller).size(), 1u) << "the same set again sends nothing";
    EXPECT_EQ(watchdogs.started[0]->writes.size(), 2u) << "and writes nothing";

    limiter.releaseAll();
    EXPECT_EQ(control->sentBy(caller),
              (std::vector<std::pair<std::int32_t, int>>{{100, SIGCONT}, {200, SIGCONT}, {300, SIGCONT}}));
    EXPECT_EQ(watchdogs.started[0]->writes.back(), "-200\n-300\n");
    EXPECT_TRUE(limiter.pids().empty());
    EXPECT_EQ(watchdogs.started.size(), 1u);
}

TEST(SpeedLimiter, groupsInitAndGoneProcessesAreNeverHeld)
{
    auto control = std::make_shared<FakeControl>();
    control->gone = {66};
    FakeWatchdogs watchdogs;
    SpeedLimiter limiter({control, watchdogs.starter()});
    limiter.update(std::set<std::int32_t>{-1, 0, 1, 5, 66});
    EXPECT_EQ(limiter.pids(), std::set<std::int32_t>{5});
    EXPECT_EQ(control->held, std::vector<std::int32_t>{5}) << "0, -1 and 1 never even reach the control";
    ASSERT_EQ(watchdogs.started.size(), 1u);
    EXPECT_EQ(watchdogs.started[0]->writes, std::vector<QByteArray>{"+5\n"});
}

TEST(SpeedLimiter, aWatchdogThatIsMissingOrGoneIsStartedWithTheWholeSet)
{
    auto control = std::make_shared<FakeControl>();
    FakeWatchdogs watchdogs;
    watchdogs.canStart = false;
    SpeedLimiter limiter({control, watchdogs.starter()});

    limiter.update(std::set<std::int32_t>{7});
    EXPECT_EQ(limiter.pids(), std::set<std::int32_t>{7}) << "throttling goes on without a watchdog";
    watchdogs.canStart = true;
    limiter.update(std::set<std::int32_t>{7, 8});
    ASSERT_EQ(watchdogs.started.size(), 1u);
    EXPECT_EQ(watchdogs.started[0]->writes, std::vector<QByteArray>{"+7\n+8\n"}) << "7 was added while none ran";

    // Killed from outside, say: the next update, even one that changes nothing, starts another.
    watchdogs.started[0]->running = false;
    limiter.update(std::set<std::int32_t>{7, 8});
    ASSERT_EQ(watchdogs.started.size(), 2u);
    EXPECT_EQ(watchdogs.started[1]->writes, std::vector<QByteArray>{"+7\n+8\n"});

    // A write that fails: the watchdog is replaced and the new one told the whole set, not just the change.
    watchdogs.started[1]->acceptsWrites = false;
    limiter.update(std::set<std::int32_t>{8, 9});
    ASSERT_EQ(watchdogs.started.size(), 3u);
    EXPECT_EQ(watchdogs.started[2]->writes, std::vector<QByteArray>{"+8\n+9\n"});

    // With nothing held there is nothing to watch over.
    watchdogs.started[2]->running = false;
    limiter.releaseAll();
    EXPECT_EQ(watchdogs.started.size(), 3u);
}

TEST(SpeedLimiter, theLoopStopsAndContinuesDropsEndedProcessesAndSparesForegroundJobs)
{
    auto control = std::make_shared<FakeControl>();
    control->foreground = {11};
    SpeedLimiter limiter({control, [] { return nullptr; }});
    limiter.update(std::set<std::int32_t>{10, 11, 12});
    ASSERT_TRUE(eventually([&] { return control->count(10, SIGSTOP) >= 2; }));
    EXPECT_GE(control->count(11, SIGCONT), 2);
    EXPECT_EQ(control->count(11, SIGSTOP), 0) << "a terminal's foreground job is never stopped";
    EXPECT_EQ(limiter.foregroundJobs(), std::set<std::int32_t>{11});

    control->setGone(12);
    EXPECT_TRUE(eventually([&] { return limiter.pids() == std::set<std::int32_t>{10, 11}; }));
    const int stops = control->count(12, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return control->count(10, SIGSTOP) >= 4; }));
    EXPECT_EQ(control->count(12, SIGSTOP), stops) << "an ended process is no longer signalled";
}

TEST(SpeedLimiter, holdsARealProcessAndReleasesItAtOnce)
{
    test::Child child({"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{child.pid()});

    EXPECT_TRUE(child.waitForState([](char s) { return s == 'T'; })) << "stopped in a stop burst";
    EXPECT_TRUE(child.waitForState([](char s) { return s != 'T'; })) << "and let run again";
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool named = false;
    for (const QString &tid : threads) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        named |= comm.open(QIODevice::ReadOnly) && comm.readAll() == "Efficiency Mode\n";
    }
    EXPECT_TRUE(named);

    // Released during a stop, most likely: it runs at once and is never stopped again.
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'T'; }));
    limiter.releaseAll();
    EXPECT_NE(child.state(), 'T');
    EXPECT_TRUE(throughout(child, 400ms, [](char s) { return s != 'T'; }));
}

TEST(SpeedLimiter, aHeldProcessThatEndsLeavesTheSet)
{
    auto child = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{child->pid()});
    ASSERT_EQ(limiter.pids().size(), 1u);
    child.reset(); // killed and reaped
    EXPECT_TRUE(eventually([&] { return limiter.pids().empty(); }));
}

TEST(SpeedLimiter, aTerminalsForegroundJobIsHeldButNeverStopped)
{
    test::TerminalChild foreground({"/bin/sleep", "30"});
    ASSERT_TRUE(foreground.waitForProgram("sleep"));
    test::Child background({"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{foreground.pid(), background.pid()});
    EXPECT_EQ(limiter.pids().size(), 2u);
    EXPECT_EQ(limiter.foregroundJobs(), std::set<std::int32_t>{foreground.pid()}) << "only lowered, as the toast says";
    ASSERT_TRUE(background.waitForState([](char s) { return s == 'T'; }));
    const auto deadline = std::chrono::steady_clock::now() + 400ms;
    bool everStopped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        everStopped |= stateOf(foreground.pid()) == 'T';
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_FALSE(everStopped);
}

TEST(SpeedLimiter, watchdogLines)
{
    using Command = SpeedLimiter::WatchdogCommand;
    const std::pair<const char *, std::optional<Command>> cases[] = {
        {"+412", Command{true, 412}},
        {"-412", Command{false, 412}},
        {"?412", Command{false, 412}}, // anything but "+" removes
        {"+-5", Command{true, -5}},    // parsed; the watchdog refuses it as a pid
        {"++5", Command{true, 5}},
        {"+0007", Command{true, 7}},
        {"+2147483647", Command{true, 2147483647}},
        {"+2147483648", std::nullopt},
        {"+-2147483649", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"+abc", std::nullopt},
        {"+12a", std::nullopt},
        {"+ 12", std::nullopt},
        {"+12 ", std::nullopt},
        {"+--5", std::nullopt},
        {"+-+5", std::nullopt},
        {"+-", std::nullopt},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(SpeedLimiter::parseWatchdogLine(line), expected) << '"' << line << '"';
}

TEST(SpeedLimiter, theWatchdogContinuesWhatItStillHoldsWhenItsInputEnds)
{
    test::Child released({"/bin/sleep", "30"});
    test::Child held({"/bin/sleep", "30"});
    for (const auto *child : {&released, &held}) {
        ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
        ASSERT_TRUE(child->waitForState([](char s) { return s == 'T'; }));
    }
    BackgroundPriority application;
    ASSERT_EQ(application.set(held.pid()), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const QByteArray input = "+" + QByteArray::number(released.pid()) + "\n+" + QByteArray::number(held.pid()) + "\n-" +
                             QByteArray::number(released.pid()) + "\n+\n+abc\n\n+0\n+-1\n+1\n+" +
                             QByteArray::number(held.pid()) + "\n";
    ASSERT_EQ(::write(fds[1], input.constData(), std::size_t(input.size())), input.size());
    ::close(fds[1]);
    EXPECT_EQ(SpeedLimiter::runWatchdog(fds[0]), 0);
    ::close(fds[0]);

    EXPECT_TRUE(held.waitForState([](char s) { return s != 'T'; }));
    EXPECT_EQ(released.state(), 'T') << "released before the end: not the watchdog's to continue";
    const auto priority = BackgroundPriority::threadState(held.pid());
    ASSERT_TRUE(priority.has_value());
    EXPECT_EQ(priority->ioPriority >> BackgroundPriority::ioClassShift, BackgroundPriority::ioClassNone);
    EXPECT_EQ(priority->policy, SCHED_OTHER);
}
