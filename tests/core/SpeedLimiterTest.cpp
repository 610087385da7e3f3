/*
 * Checks the throttle that slows processes by stopping and continuing them in turns from a thread
 * of its own. A test hands update() the whole wanted set; the limiter works out what to add and
 * release, tells a watchdog the change, and the thread stops the held processes in bursts. The
 * first tests use a recording control and recording watchdogs, which show who was signalled, by
 * which thread and in what order. Later ones hold real processes and read their state from /proc.
 * The last two cover the watchdog's line format and its final act when its input ends.
 */
#include "core/SpeedLimiter.h"

#include "platform/BackgroundPriority.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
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
    // The thread is kept because update() and releaseAll() signal from the caller's thread while
    // the stop bursts come from the throttle's own; sentBy() separates the two.
    struct Sent {
        std::int32_t pid;
        int signal;
        std::thread::id thread;
    };

    bool hold(const ProcessTarget &target) override
    {
        std::lock_guard lock(m_mutex);
        // Refusing keeps the pid out of the limiter's set, and `held` lists only pids that were
        // accepted.
        if (target.pid < 2 || gone.count(target.pid))
            return false;
        held.push_back(target.pid);
        return true;
    }
    void drop(std::int32_t) override {}
    int signal(std::int32_t pid, int signal) override
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the answer is worked out, so an attempt on a gone pid is counted as
        // well.
        m_sent.push_back({pid, signal, std::this_thread::get_id()});
        // A wrapper's answer to its child's stop.
        if (signal == SIGSTOP && wrapped.count(pid))
            parentStopped[pid] = true;
        return gone.count(pid) ? ESRCH : 0;
    }
    bool isForegroundJob(std::int32_t pid) override
    {
        std::lock_guard lock(m_mutex);
        return foreground.count(pid) > 0;
    }
    // A parent is reported only for pids with an entry in parentStopped; for the rest 0 stands for
    // no parent to reach.
    std::int32_t parentOf(std::int32_t pid) override
    {
        std::lock_guard lock(m_mutex);
        return parentStopped.count(pid) ? parentPid(pid) : 0;
    }
    std::optional<bool> isParentStopped(std::int32_t pid) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = parentStopped.find(pid);
        if (found == parentStopped.end())
            return std::nullopt;
        // The old value is returned and the change made for the next call, so a pid marked late is
        // seen running once and stopped after that. Erasing the mark lets this happen a single
        // time.
        const bool stopped = found->second;
        if (m_late.erase(pid))
            found->second = true;
        return stopped;
    }
    int signalParent(std::int32_t pid, int signal) override
    {
        std::lock_guard lock(m_mutex);
        // Pid 30's parent is recorded as -30, so count(-30, SIGCONT) tells how often that parent
        // was continued.
        m_sent.push_back({-pid, signal, std::this_thread::get_id()});
        if (signal == SIGCONT && parentStopped.count(pid))
            parentStopped[pid] = false;
        return 0;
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
    // The wrapper no longer stops with its child at once: it is seen running once more, and stopped from then on.
    void stopLate(std::int32_t pid)
    {
        std::lock_guard lock(m_mutex);
        // Taken out of `wrapped` so that a further stop of the child cannot mark the parent at
        // once, which would hide the delay.
        wrapped.erase(pid);
        parentStopped[pid] = false;
        m_late.insert(pid);
    }
    void setGone(std::int32_t pid)
    {
        std::lock_guard lock(m_mutex);
        gone.insert(pid);
    }
    // The user stops the parent of a held pid.
    void stopParent(std::int32_t pid)
    {
        std::lock_guard lock(m_mutex);
        parentStopped[pid] = true;
    }
    std::optional<bool> parentState(std::int32_t pid) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = parentStopped.find(pid);
        return found == parentStopped.end() ? std::nullopt : std::optional<bool>(found->second);
    }
    // The fake parent of a held pid.
    static std::int32_t parentPid(std::int32_t pid) { return 1000 + pid; }

    std::set<std::int32_t> gone;
    std::set<std::int32_t> foreground;
    std::vector<std::int32_t> held;
    // Whether each held pid's parent is stopped (absent: no parent to continue); the parents of `wrapped` pids stop
    // whenever their child is stopped. What is sent to a parent is recorded under the child's pid negated.
    std::map<std::int32_t, bool> parentStopped;
    std::set<std::int32_t> wrapped;

private:
    // Mutable so that the const queries can lock too; the throttle's thread goes on writing while
    // a test reads.
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
    std::set<std::int32_t> m_late;
};

// Watchdogs that record what they are told; a test makes them die or refuse writes.
struct FakeWatchdogs {
    // Shared between the test and the channel, so the writes can still be read after the limiter
    // has thrown the channel away.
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
            // A refused write is not recorded; `writes` holds just what a watchdog really
            // received.
            if (!m_state->running || !m_state->acceptsWrites)
                return false;
            m_state->writes.push_back(text);
            return true;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    // The returned function keeps a pointer to this object, so it has to be declared before the
    // limiter that uses it and outlive it.
    std::function<std::unique_ptr<SpeedLimiter::WatchdogChannel>()> starter()
    {
        return [this]() -> std::unique_ptr<SpeedLimiter::WatchdogChannel> {
            if (!canStart)
                return nullptr;
            // One entry for each start, so started[1] is the watchdog that replaced the first, and
            // the size tells how many were ever started.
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
    // One last look after the limit, for a condition that came true during the final sleep.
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

// For processes known by pid alone, such as a wrapper's child. From "412 (sleep) T 1 ..." it takes
// the T, two places after the last closing parenthesis. '?' stands for a process that cannot be
// read, which the callers count as not stopped.
char stateOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = file.readAll();
    const auto close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A starter that returns nothing makes the limiter go on without a watchdog, so these tests leave
// no helper process behind.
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
    // Both lines arrive in a single write and in ascending order, since the set is sorted.
    EXPECT_EQ(watchdogs.started[0]->writes, std::vector<QByteArray>{"+100\n+200\n"});
    EXPECT_TRUE(control->sentBy(caller).empty()) << "added pids wait for the next stop burst";

    limiter.update(std::set<std::int32_t>{200, 300});
    // Only 100 left the set, so only 100 is continued, and by the calling thread before update()
    // returns. 200 was in both sets and gets no signal from here.
    EXPECT_EQ(control->sentBy(caller), (std::vector<std::pair<std::int32_t, int>>{{100, SIGCONT}}));
    // Additions are written before removals.
    EXPECT_EQ(watchdogs.started[0]->writes.back(), "+300\n-100\n");
    EXPECT_EQ(limiter.pids(), (std::set<std::int32_t>{200, 300}));

    limiter.update(std::set<std::int32_t>{300, 200});
    EXPECT_EQ(control->sentBy(caller).size(), 1u) << "the same set again sends nothing";
    EXPECT_EQ(watchdogs.started[0]->writes.size(), 2u) << "and writes nothing";

    limiter.releaseAll();
    EXPECT_EQ(control->sentBy(caller),
              (std::vector<std::pair<std::int32_t, int>>{{100, SIGCONT}, {200, SIGCONT}, {300, SIGCONT}}));
    // Each held pid is taken back by name, so the watchdog has nothing left to continue later.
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
    // 66 is a valid number, but the control's hold fails because the process is gone. It must then
    // be missing from the set and from what the watchdog is told.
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

    // Without a watchdog nothing can be written, so the limiter has to remember that 7 was never
    // announced.
    limiter.update(std::set<std::int32_t>{7});
    EXPECT_EQ(limiter.pids(), std::set<std::int32_t>{7}) << "throttling goes on without a watchdog";
    watchdogs.canStart = true;
    // Only 8 is new, yet the first watchdog to start gets both, as it knows nothing of earlier
    // updates.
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
    // 7 was released by this update, so it is left out. The new watchdog is told the set after the
    // change, without a "-7" for a pid it never heard of.
    EXPECT_EQ(watchdogs.started[2]->writes, std::vector<QByteArray>{"+8\n+9\n"});

    // With nothing held there is nothing to watch over.
    watchdogs.started[2]->running = false;
    // The watchdog is dead here, but with an empty set a replacement would have nothing to do, so
    // the count stays at 3.
    limiter.releaseAll();
    EXPECT_EQ(watchdogs.started.size(), 3u);
}

TEST(SpeedLimiter, theLoopStopsAndContinuesDropsEndedProcessesAndSparesForegroundJobs)
{
    auto control = std::make_shared<FakeControl>();
    control->foreground = {11};
    SpeedLimiter limiter({control, [] { return nullptr; }});
    limiter.update(std::set<std::int32_t>{10, 11, 12});
    // Waiting for a second stop of 10 gives 11 at least two rounds in which it could have been
    // stopped.
    ASSERT_TRUE(eventually([&] { return control->count(10, SIGSTOP) >= 2; }));
    // The job still receives the SIGCONT of each round.
    EXPECT_GE(control->count(11, SIGCONT), 2);
    EXPECT_EQ(control->count(11, SIGSTOP), 0) << "a terminal's foreground job is never stopped";
    EXPECT_EQ(limiter.foregroundJobs(), std::set<std::int32_t>{11});

    // From now on signals to 12 answer ESRCH, which is how the loop learns that a process has
    // ended.
    control->setGone(12);
    EXPECT_TRUE(eventually([&] { return limiter.pids() == std::set<std::int32_t>{10, 11}; }));
    // The fake counts a signal even when it answers ESRCH, so another attempt on 12 would show up
    // here.
    const int stops = control->count(12, SIGSTOP);
    ASSERT_TRUE(eventually([&] { return control->count(10, SIGSTOP) >= 4; }));
    EXPECT_EQ(control->count(12, SIGSTOP), stops) << "an ended process is no longer signalled";
}

// What the user suspended stays stopped: a wrapper whose held child the throttle stops, and a held process's wrapper.
TEST(SpeedLimiter, neverContinuesWhatTheUserSuspendedAsAParent)
{
    auto control = std::make_shared<FakeControl>();
    // 30's wrapper is suspended by the user while 30 is held; 31 itself is.
    control->wrapped = {30, 31};
    control->parentStopped = {{30, false}, {31, false}};
    SpeedLimiter limiter({control, [] { return nullptr; }});
    limiter.update(std::set<std::int32_t>{30, 31});
    // Before any suspension both parents are continued as usual, so a count that stands still
    // later on is caused by setSuspendedByUser().
    ASSERT_TRUE(eventually([&] { return control->count(-30, SIGCONT) >= 1 && control->count(-31, SIGCONT) >= 1; }));
    ASSERT_TRUE(eventually([&] { return control->parentState(30) == true; })) << "stopped with its child";

    // Names the parent of 30, which is 1030, but the held process 31 itself; the two have to be
    // respected in different ways.
    limiter.setSuspendedByUser({FakeControl::parentPid(30), 31});
    control->stopParent(30);
    const int continues30 = control->count(-30, SIGCONT);
    const int continues31 = control->count(-31, SIGCONT);
    const int stops = control->count(30, SIGSTOP);
    // Two more stops of 30 mean that at least one whole slice, with its chance to continue the
    // parent, has gone by.
    ASSERT_TRUE(eventually([&] { return control->count(30, SIGSTOP) >= stops + 2; }));
    EXPECT_EQ(control->count(-30, SIGCONT), continues30) << "not at the next slices";
    ASSERT_TRUE(eventually([&] { return control->parentState(31) == true; }));
    // Releases 31 by leaving it out, and the next call releases 30, so both ways out of the hold
    // are tried.
    limiter.update(std::set<std::int32_t>{30});
    limiter.releaseAll();
    // Leaves time for the second look the throttle takes shortly after a release, which must not
    // continue these parents either.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(control->count(-30, SIGCONT), continues30) << "nor on release";
    EXPECT_EQ(control->count(-31, SIGCONT), continues31) << "the wrapper would continue the suspended child";
    EXPECT_EQ(control->parentState(30), true);
}

// A wrapper (su, sudo, runuser) stops itself when its child stops and runs only when continued itself.
TEST(SpeedLimiter, continuesAParentThatStoppedWithItsChildButNotOneStoppedBefore)
{
    auto control = std::make_shared<FakeControl>();
    // 20 runs under such a wrapper; 21's parent was stopped before the hold began; 22 has no parent to reach.
    control->wrapped = {20};
    // 22 has no entry, so parentOf() answers 0 for it and nothing may be sent to -22.
    control->parentStopped = {{20, false}, {21, true}};
    SpeedLimiter limiter({control, [] { return nullptr; }});
    limiter.update(std::set<std::int32_t>{20, 21, 22});
    ASSERT_TRUE(eventually([&] { return control->count(-20, SIGCONT) >= 2; })) << "continued with each slice";
    ASSERT_TRUE(eventually([&] { return control->parentState(20) == true; }));
    // Leaves out 20 at a moment when its parent is stopped. The state is checked right after
    // without waiting, so update() itself has to continue the parent.
    limiter.update(std::set<std::int32_t>{21, 22});
    EXPECT_EQ(control->parentState(20), false) << "a stopped wrapper runs on release";

    // Released right after a stop, before its wrapper answered it: the throttle looks again a moment later.
    const int stops = control->count(20, SIGSTOP);
    limiter.update(std::set<std::int32_t>{20, 21, 22});
    // Waits for a stop in the new hold, so that the release below follows one.
    ASSERT_TRUE(eventually([&] { return control->count(20, SIGSTOP) > stops; }));
    const int continues = control->count(-20, SIGCONT);
    // The parent looks running at the first check and stopped at the next. A release that looked
    // only once would leave it stopped for good.
    control->stopLate(20);
    limiter.update(std::set<std::int32_t>{21, 22});
    EXPECT_TRUE(eventually([&] { return control->count(-20, SIGCONT) > continues; })) << "a late stop is undone";
    EXPECT_EQ(control->parentState(20), false);

    // Killed while stopped: a stopped wrapper would never learn that its child has gone.
    control->wrapped.insert(23);
    control->parentStopped[23] = false;
    limiter.update(std::set<std::int32_t>{21, 22, 23});
    ASSERT_TRUE(eventually([&] { return control->parentState(23) == true; }));
    // The ended child cannot be continued any more, but its parent still has to be.
    control->setGone(23);
    EXPECT_TRUE(eventually([&] { return limiter.pids() == std::set<std::int32_t>{21, 22}; }));
    EXPECT_EQ(control->parentState(23), false) << "the wrapper of an ended process runs";

    limiter.releaseAll();
    // 21's parent was stopped when the hold began, so the limiter did not cause it and must leave
    // it alone through slices and release alike.
    EXPECT_EQ(control->parentState(21), true);
    EXPECT_EQ(control->count(-21, SIGCONT), 0) << "a parent stopped before the hold stays stopped";
    EXPECT_EQ(control->count(-22, SIGCONT), 0);
}

// The child a stopping wrapper started, once it runs its program; -1 when it doesn't.
pid_t wrappedChild(const test::Child &wrapper)
{
    pid_t child = -1;
    // The kernel lists the children of one thread here, separated by spaces. The wrapper is
    // expected to have a single child, so the whole text is read as one number; an empty list
    // gives 0 and the search goes on.
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(wrapper.pid());
    const bool found = eventually([&] {
        QFile list(children);
        child = list.open(QIODevice::ReadOnly) ? list.readAll().trimmed().toInt() : -1;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        // Between fork and exec the child still carries the wrapper's name, so its pid alone does
        // not show that sleep is running.
        return child > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll() == "sleep\n";
    });
    return found ? child : -1;
}

TEST(SpeedLimiter, aWrapperThatStopsWithItsChildRunsAgainWithIt)
{
    test::Child wrapper({CORVINT_BINARY_DIR "/tests/corvint_stopping_wrapper", "/bin/sleep", "30"});
    ASSERT_GT(wrapper.pid(), 0);
    const pid_t child = wrappedChild(wrapper);
    ASSERT_GT(child, 0);
    // The sleeping process is the wrapper's child, not the test's, so it is killed by hand.
    // Declared before the limiter, the guard runs after the limiter is destroyed, also when an
    // assertion ends the test early.
    const auto reap = qScopeGuard([child] { ::kill(child, SIGKILL); });
    const auto running = [&] { return stateOf(child) != 'T' && wrapper.state() != 'T'; };

    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{child});
    EXPECT_TRUE(wrapper.waitForState([](char s) { return s == 'T'; })) << "the wrapper stops with its child";
    EXPECT_TRUE(wrapper.waitForState([](char s) { return s != 'T'; })) << "and runs again with it";

    // Waits for another stop so that the release most likely falls inside one, the case where the
    // wrapper has to be continued too.
    ASSERT_TRUE(wrapper.waitForState([](char s) { return s == 'T'; }));
    limiter.releaseAll();
    EXPECT_TRUE(eventually(running)) << "both run once released";
    // Watches for 300 ms, since a single look right after the release would miss a wrapper that
    // stops late.
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    bool stayed = true;
    while (stayed && std::chrono::steady_clock::now() < deadline) {
        stayed = running();
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_TRUE(stayed) << "and go on running";
}

TEST(SpeedLimiter, aStoppedWrapperItDidNotStopStaysStopped)
{
    const auto isStopped = [](char s) { return s == 'T'; };
    // The wrapper is stopped in both passes; what differs is whether that happens before the
    // limiter first sees it or in the middle of a hold.
    for (const bool beforeHold : {true, false}) {
        SCOPED_TRACE(beforeHold ? "stopped before the hold" : "suspended by the user while its child is held");
        test::Child wrapper({CORVINT_BINARY_DIR "/tests/corvint_stopping_wrapper", "/bin/sleep", "30"});
        ASSERT_GT(wrapper.pid(), 0);
        const pid_t child = wrappedChild(wrapper);
        ASSERT_GT(child, 0);
        const auto reap = qScopeGuard([child] { ::kill(child, SIGKILL); });

        SpeedLimiter limiter(withoutWatchdog());
        if (beforeHold) {
            ::kill(wrapper.pid(), SIGSTOP);
            // The stop has to be in effect before the hold, or the limiter would find the wrapper
            // running and later take the stop for its own doing.
            ASSERT_TRUE(wrapper.waitForState(isStopped));
            limiter.update(std::set<std::int32_t>{child});
        } else {
            limiter.update(std::set<std::int32_t>{child});
            // Stopped with its child by the throttle, then by the user, as Suspend does.
            ASSERT_TRUE(wrapper.waitForState(isStopped));
            // The limiter is told before the signal is sent. The other way round, a slice in
            // between could still continue the wrapper.
            limiter.setSuspendedByUser({wrapper.pid()});
            ::kill(wrapper.pid(), SIGSTOP);
        }
        // SIGSTOP on a stopped process changes nothing visible, so only staying stopped over
        // several slices shows that the limiter respects it.
        EXPECT_TRUE(throughout(wrapper, 250ms, isStopped)) << "through the throttle's slices";
        limiter.releaseAll();
        EXPECT_TRUE(throughout(wrapper, 100ms, isStopped)) << "and after release";
        ::kill(wrapper.pid(), SIGCONT);
    }
}

TEST(SpeedLimiter, holdsARealProcessAndReleasesItAtOnce)
{
    test::Child child({"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{child.pid()});

    EXPECT_TRUE(child.waitForState([](char s) { return s == 'T'; })) << "stopped in a stop burst";
    EXPECT_TRUE(child.waitForState([](char s) { return s != 'T'; })) << "and let run again";
    // The throttle's thread is found by its name among the threads of this process. "Efficiency
    // Mode" has 15 characters, the most such a name can hold, and comm adds a newline.
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool named = false;
    for (const QString &tid : threads) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        // A thread may end between the listing and the read; its file then fails to open and
        // counts as no match.
        named |= comm.open(QIODevice::ReadOnly) && comm.readAll() == "Efficiency Mode\n";
    }
    EXPECT_TRUE(named);

    // Released during a stop, most likely: it runs at once and is never stopped again.
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'T'; }));
    limiter.releaseAll();
    // Looked at without waiting: the process has to be continued before releaseAll() returns.
    EXPECT_NE(child.state(), 'T');
    // Long enough for further bursts, so a stop sent after the release would be seen.
    EXPECT_TRUE(throughout(child, 400ms, [](char s) { return s != 'T'; }));
}

TEST(SpeedLimiter, aHeldProcessThatEndsLeavesTheSet)
{
    auto child = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{child->pid()});
    ASSERT_EQ(limiter.pids().size(), 1u);
    // A killed child that is not reaped stays behind as a zombie with its pid still in use; only
    // after reaping is the process really gone.
    child.reset(); // killed and reaped
    EXPECT_TRUE(eventually([&] { return limiter.pids().empty(); }));
}

TEST(SpeedLimiter, aTerminalsForegroundJobIsHeldButNeverStopped)
{
    test::TerminalChild foreground({"/bin/sleep", "30"});
    // Waits until the terminal's child runs sleep, so that it is the finished foreground job that
    // gets held.
    ASSERT_TRUE(foreground.waitForProgram("sleep"));
    test::Child background({"/bin/sleep", "30"});
    SpeedLimiter limiter(withoutWatchdog());
    limiter.update(std::set<std::int32_t>{foreground.pid(), background.pid()});
    EXPECT_EQ(limiter.pids().size(), 2u);
    // Known right after update(), before the throttle's thread has to come round.
    EXPECT_EQ(limiter.foregroundJobs(), std::set<std::int32_t>{foreground.pid()}) << "only lowered, as the toast says";
    // A stop of the background process proves that the throttle is at work, without which the
    // check of the foreground one would pass for nothing.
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
    // The first character is the command and the rest must be one whole 32-bit number, which may
    // carry a single sign of its own: "++5" gives 5 and "+-5" gives -5, but "+--5" gives nothing.
    // Spaces, letters, missing digits and numbers out of range, such as 2147483648, give no
    // command at all.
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
    // The test stops both itself, as a throttle that died in the middle of a burst would leave
    // them.
    for (const auto *child : {&released, &held}) {
        ASSERT_EQ(::kill(child->pid(), SIGSTOP), 0);
        ASSERT_TRUE(child->waitForState([](char s) { return s == 'T'; }));
    }
    BackgroundPriority application;
    // Lowers the held process as well, so the end of the test can show that the watchdog undoes
    // the priority along with the stop.
    ASSERT_EQ(application.set(held.pid()), 0);

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Adds both processes and takes one back. Then come lines that do not parse (a bare sign,
    // letters, an empty line), pids that must be refused (0, -1 and 1), and the held process a
    // second time. None of these may end the reading or change what is held.
    const QByteArray input = "+" + QByteArray::number(released.pid()) + "\n+" + QByteArray::number(held.pid()) + "\n-" +
                             QByteArray::number(released.pid()) + "\n+\n+abc\n\n+0\n+-1\n+1\n+" +
                             QByteArray::number(held.pid()) + "\n";
    // The input is far smaller than a pipe's buffer, so it can be written whole before anyone
    // reads. Closing this end afterwards is what gives the watchdog its end of input.
    ASSERT_EQ(::write(fds[1], input.constData(), std::size_t(input.size())), input.size());
    ::close(fds[1]);
    // Runs on the test's own thread and returns once the input has ended, so the write end must be
    // closed by now or this would never return.
    EXPECT_EQ(SpeedLimiter::runWatchdog(fds[0]), 0);
    ::close(fds[0]);

    EXPECT_TRUE(held.waitForState([](char s) { return s != 'T'; }));
    EXPECT_EQ(released.state(), 'T') << "released before the end: not the watchdog's to continue";
    const auto priority = BackgroundPriority::threadState(held.pid());
    ASSERT_TRUE(priority.has_value());
    // The class sits in the upper bits of the value, so the shift drops the level inside the
    // class. Class none together with SCHED_OTHER is the ordinary state of a process.
    EXPECT_EQ(priority->ioPriority >> BackgroundPriority::ioClassShift, BackgroundPriority::ioClassNone);
    EXPECT_EQ(priority->policy, SCHED_OTHER);
}
