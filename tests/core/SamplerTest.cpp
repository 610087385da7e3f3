/*
 * Checks what a sampler reads, how often, and what its snapshots hold, on a made-up machine whose
 * processes, clock and sources belong to the test. A test sets the fixture's fields, asks for the
 * sampler, which is built on first use, then starts it and moves the queue; a tick reaches the
 * fixture as a snapshot once the main thread's events are processed. Counters in the fixture show
 * which sources a tick read. Two tests launch real child programs in place of top and wait in real
 * time for their effects, and the last test runs a sampler against the real machine.
 */
#include "core/Sampler.h"
#include "core/ManualClock.h"
#include "core/ManualExecutor.h"
#include "platform/Workspace.h"
#include "support/FakeProc.h"
#include "support/FixtureTree.h"
#include "support/Patience.h"
#include "support/Processes.h"
#include "support/SnapshotsTo.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using namespace corvint;
using namespace std::chrono_literals;
using test::FakeProcess;

namespace {

// A workspace without a display: no apps of its own, but its notifications can be raised by hand.
Workspace::Options offlineWorkspace()
{
    Workspace::Options o;
    o.display = ":999999";
    o.entries = std::make_shared<const DesktopEntries>(DesktopEntries::Options{});
    return o;
}

FakeProcess fakeProcess(std::int32_t pid, std::int64_t threads, char state = 'S')
{
    FakeProcess p;
    p.pid = pid;
    p.comm = "p" + std::to_string(pid);
    p.threads = threads;
    p.state = state;
    p.startTicks = 1000 + static_cast<std::uint64_t>(pid);
    return p;
}

// A sampler on a made-up machine, run by hand: its queue and clock move only when the test says so, and every
// source it reads counts its calls.
class SamplerRig : public ::testing::Test {
protected:
    SamplerRig() : proc(procDir.path().toStdString())
    {
        test::ensureCoreApplication();
        proc.setBootTime(1'700'000'000);
        // Three processes with 3 + 1 + 2 = 6 threads; the counts in the tests below rest on these
        // numbers. 102 is stopped ('T'), which the sampler shows as suspended.
        for (const FakeProcess &p : {fakeProcess(100, 3), fakeProcess(101, 1), fakeProcess(102, 2, 'T')})
            proc.write(p);
    }

    Sampler &sampler()
    {
        // Built on the first call, so a test can set topProgram and timing beforehand; both are
        // copied here, and a later change counts only after destroySampler. The apps, hung and
        // netOutput fields are read through this at each call and can change while the sampler
        // runs.
        if (!m_sampler) {
            Sampler::Options o;
            o.queue = &queue;
            o.clock = &clock;
            // Each read moves this clock on by 1 ms, so a stage timed by one read before and one
            // after it takes exactly 1 ms.
            o.stageClock = [this] {
                ++stageReads;
                return stageNanos += 1'000'000;
            };
            o.system = SystemSources{
                machine.root(),
                [] { return std::optional<std::vector<InterfaceAddress>>(std::vector<InterfaceAddress>{}); },
                [](const char *, struct statvfs *) { return -1; }, &clock};
            o.root = FsRoot(procDir.path().toStdString());
            o.gpuLookup = [this](Date) {
                ++gpuReads;
                return std::optional<std::vector<Accelerator>>(std::vector<Accelerator>{});
            };
            o.topProgram = topProgram;
            o.topQueue = &queue;
            o.netRunner = [this] {
                ++netRuns;
                return std::optional<QString>(netOutput ? netOutput() : QString());
            };
            o.workspace = &workspace;
            o.runningApps = [this] {
                ++appReads;
                return apps;
            };
            // Notes which pids were asked about and answers only from that list, so an app the
            // sampler leaves out cannot come back as hung.
            o.hungPids = [this](const std::vector<std::int32_t> &pids) {
                hangChecks.push_back(pids);
                std::set<std::int32_t> out;
                for (std::int32_t pid : pids) {
                    if (hung.contains(pid))
                        out.insert(pid);
                }
                return out;
            };
            o.timing = timing;
            o.report = [this](std::string_view line) { reports.emplace_back(line); };
            m_sampler = std::make_unique<Sampler>(std::move(o));
            m_sampler->setListener(&m_collect);
        }
        return *m_sampler;
    }

    void destroySampler() { m_sampler.reset(); }

    // Runs what is due now and delivers the snapshots.
    void settle()
    {
        // The order matters: a tick on the queue only hands its snapshot over to the main thread,
        // and the listener gets it when the events are processed.
        queue.runDue();
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::nanoseconds step)
    {
        queue.advance(step);
        QCoreApplication::processEvents();
    }

    // Needs at least one snapshot. The reference points into a vector that grows, so it must not
    // be used after the next tick is delivered.
    const Snapshot &last() const { return snapshots.back(); }

    // Null when the snapshot has no such pid; the pointer is good only as long as the snapshot it
    // came from.
    static const ProcSample *find(const Snapshot &s, std::int32_t pid)
    {
        const auto it = std::find_if(s.processes.begin(), s.processes.end(), [&](auto &p) { return p.pid == pid; });
        return it == s.processes.end() ? nullptr : &*it;
    }

    QTemporaryDir procDir;
    test::FakeProc proc;
    test::FixtureTree machine{"machine"};
    ManualClock clock;
    ManualExecutor queue{clock};
    Workspace workspace{offlineWorkspace()};
    QString topProgram = QStringLiteral("/nonexistent/corvint-top");
    // What each nettop run prints; nothing when empty.
    std::function<QString()> netOutput;

    std::vector<AppInfo> apps;
    std::set<std::int32_t> hung;
    bool timing = false;

    int gpuReads = 0;
    int netRuns = 0;
    int appReads = 0;
    int stageReads = 0;
    std::int64_t stageNanos = 0;
    std::vector<std::vector<std::int32_t>> hangChecks;
    std::vector<std::string> reports;
    std::vector<Snapshot> snapshots;

private:
    // These two come last so that the sampler is destroyed first, then its listener, and only then
    // the queue, clock, workspace and counters that the sampler's callbacks reach into.
    test::SnapshotsTo m_collect{[this](Snapshot s) { snapshots.push_back(std::move(s)); }};
    std::unique_ptr<Sampler> m_sampler;
};

AppInfo app(std::int32_t pid, AppInfo::Kind kind)
{
    AppInfo a;
    a.pid = pid;
    a.name = QStringLiteral("App %1").arg(pid);
    a.kind = kind;
    return a;
}

// Whether a child the sampler started has ended (gone, or a zombie not yet reaped), waited for.
bool ended(pid_t pid)
{
    return test::pollFor([pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself hold a ')', so the last one ends
        // it. In "12 (sh) Z 1" the state is two characters further on.
        const qsizetype close = text.lastIndexOf(')');
        // No parenthesis means the read came back without a usable line, as when the process ends
        // between open and read; that counts as ended.
        return close < 0 || text.mid(close + 2, 1) == "Z";
    });
}

} // namespace

TEST_F(SamplerRig, gpuAndNettopCadenceFollowTheInterval)
{
    struct Case {
        double interval;
        std::vector<int> gpuTicks;
        std::vector<int> netTicks;
    };
    // Tick n falls (n - 1) intervals after the start. At 0.5 s nettop's ticks 1, 3, 7 and 11 are
    // therefore seconds 0, 1, 3 and 5. The GPU is read on every second tick at 0.5 s and at 1 s,
    // and on every tick at 4 s.
    const std::vector<Case> cases = {
        // The first run gives no rates: the second comes a second later, then one every two.
        {0.5, {1, 3, 5, 7, 9, 11}, {1, 3, 7, 11}},
        {1.0, {1, 3, 5, 7, 9, 11}, {1, 2, 4, 6, 8, 10, 12}},
        {4.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interval);
        destroySampler();
        snapshots.clear();
        gpuReads = netRuns = 0;

        std::vector<int> gpuTicks, netTicks;
        sampler().start(c.interval, Sampler::Detail::full);
        settle();
        for (int tick = 1; tick <= 12; ++tick) {
            if (tick > 1)
                advance(fromSeconds(c.interval));
            ASSERT_EQ(snapshots.size(), static_cast<std::size_t>(tick));
            EXPECT_DOUBLE_EQ(last().interval, c.interval);
            // A tick is noted when the counter has run ahead of the list. Two reads in one tick
            // would leave it ahead, so an idle tick after it would be noted as well.
            if (gpuReads != static_cast<int>(gpuTicks.size()))
                gpuTicks.push_back(tick);
            if (netRuns != static_cast<int>(netTicks.size()))
                netTicks.push_back(tick);
        }
        EXPECT_EQ(gpuTicks, c.gpuTicks);
        EXPECT_EQ(netTicks, c.netTicks);
    }
}

TEST_F(SamplerRig, fullDetailWarmsFirstAndSystemDetailCountsOnly)
{
    apps = {app(100, AppInfo::Kind::regular)};
    sampler().start(1, Sampler::Detail::full);
    settle();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(last().processesWarming);
    EXPECT_DOUBLE_EQ(last().interval, 1.0);
    EXPECT_EQ(last().processes.size(), 3u);
    EXPECT_EQ(last().apps, apps);
    EXPECT_EQ(last().system.processCount, 3);
    EXPECT_EQ(last().system.threadCount, 6);
    EXPECT_EQ(last().time, clock.wall());
    EXPECT_EQ(appReads, 1);
    EXPECT_EQ(netRuns, 1);
    EXPECT_EQ(gpuReads, 1);

    advance(1s);
    EXPECT_FALSE(last().processesWarming);

    // System detail: only the machine and the kernel's count.
    sampler().start(1, Sampler::Detail::system);
    settle();
    for (int i = 0; i < 2; ++i) {
        // The reference is read before advance, which adds a snapshot and may move the vector. The
        // first pass sees the tick made by the start, the second the timer's next one.
        const Snapshot &s = last();
        EXPECT_TRUE(s.processes.empty());
        EXPECT_TRUE(s.apps.empty());
        EXPECT_EQ(s.system.processCount, 3);
        EXPECT_EQ(s.system.threadCount, 0);
        EXPECT_FALSE(s.processesWarming);
        advance(1s);
    }
    proc.remove(101);
    advance(1s);
    EXPECT_EQ(last().system.processCount, 2);
    // The count is the kernel's list of pids: it opens no process's files, so one it couldn't read still counts.
    std::filesystem::create_directories(proc.root() / "proc/555");
    advance(1s);
    EXPECT_EQ(last().system.processCount, 3);
    std::filesystem::remove(proc.root() / "proc/555");

    // Back to full: the per-process state was reset, so the first tick warms again and the next has rates.
    sampler().start(1, Sampler::Detail::full);
    settle();
    EXPECT_TRUE(last().processesWarming);
    EXPECT_EQ(last().processes.size(), 2u);
    advance(1s);
    EXPECT_FALSE(last().processesWarming);
}

TEST_F(SamplerRig, systemDetailCountsOnlyWhileAsked)
{
    sampler().start(1, Sampler::Detail::system);
    settle();
    EXPECT_EQ(last().system.processCount, 3);

    sampler().setCountsProcesses(false);
    advance(1s);
    EXPECT_EQ(last().system.processCount, 0);
    proc.remove(101);
    advance(1s);
    EXPECT_EQ(last().system.processCount, 0);
    EXPECT_EQ(last().system.cpu.model, snapshots.front().system.cpu.model) << "the machine's figures still come";

    // Asked again: the list as it is now, not the count from before the pause.
    sampler().setCountsProcesses(true);
    advance(1s);
    EXPECT_EQ(last().system.processCount, 2);

    // Full detail counts its own list whatever was asked.
    sampler().setCountsProcesses(false);
    sampler().start(1, Sampler::Detail::full);
    settle();
    EXPECT_EQ(last().system.processCount, 2);
}

TEST_F(SamplerRig, extraTicksMeasureTheirIntervalAndLeaveTheScheduleAlone)
{
    // Before any start: full detail at the default interval.
    sampler().refreshNow();
    settle();
    ASSERT_EQ(snapshots.size(), 1u);
    // With no earlier tick to measure from, the snapshot carries the nominal interval, here the
    // default of 1 s; the next ones below carry the time since the tick before.
    EXPECT_DOUBLE_EQ(last().interval, 1.0);
    EXPECT_TRUE(last().processesWarming);
    EXPECT_EQ(last().processes.size(), 3u);

    sampler().start(1, Sampler::Detail::full);
    settle();
    EXPECT_NEAR(last().interval, 0.0, 1e-9) << "measured from the extra tick just before";
    advance(300ms);
    sampler().refreshNow();
    settle();
    EXPECT_NEAR(last().interval, 0.3, 1e-9);
    advance(700ms);
    ASSERT_EQ(snapshots.size(), 4u) << "the timer still fires on its own grid";
    EXPECT_NEAR(last().interval, 0.7, 1e-9);

    // Stopped: no more timer ticks; an extra one uses the stored interval and warms again.
    sampler().start(4, Sampler::Detail::full);
    sampler().stop();
    settle();
    const std::size_t before = snapshots.size();
    advance(20s);
    EXPECT_EQ(snapshots.size(), before);
    sampler().refreshNow();
    settle();
    ASSERT_EQ(snapshots.size(), before + 1);
    // Stopping also ends the measuring: 20 s went by, but the tick reports the stored 4 s.
    EXPECT_DOUBLE_EQ(last().interval, 4.0);
    EXPECT_TRUE(last().processesWarming);
}

TEST_F(SamplerRig, badIntervalsKeepTheStoredOne)
{
    sampler().start(4, Sampler::Detail::system);
    settle();
    // Zero, negative, not a number, infinite, and finite but far too long. Each start still ticks
    // at once and begins a new grid with the stored 4 s, so nothing comes at 3.9 s and one tick at
    // 4 s.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e12}) {
        SCOPED_TRACE(bad);
        sampler().start(bad, Sampler::Detail::system);
        settle();
        const std::size_t before = snapshots.size();
        advance(3900ms);
        EXPECT_EQ(snapshots.size(), before);
        advance(100ms);
        EXPECT_EQ(snapshots.size(), before + 1);
    }
}

TEST_F(SamplerRig, applicationsAreReusedForFiveSecondsUnlessOneLaunchesOrQuits)
{
    apps = {app(100, AppInfo::Kind::regular)};
    sampler().start(1, Sampler::Detail::full);
    settle();
    EXPECT_EQ(appReads, 1);

    // Ages on the test's clock: read at 0 s, reread at 4 s after the launch, 5 s old at 9 s and
    // still kept, reread at 10 s.
    advance(3s);
    EXPECT_EQ(appReads, 1);
    apps.push_back(app(101, AppInfo::Kind::regular));
    emit workspace.applicationLaunched(101);
    advance(1s);
    EXPECT_EQ(appReads, 2) << "a launch is seen on the next tick";
    EXPECT_EQ(last().apps, apps);

    advance(5s); // the list is exactly 5 s old
    EXPECT_EQ(appReads, 2);
    advance(1s);
    EXPECT_EQ(appReads, 3);

    // A quit while only the machine is sampled is seen by the first full tick after it.
    sampler().start(1, Sampler::Detail::system);
    settle();
    apps.pop_back();
    emit workspace.applicationTerminated(101);
    advance(1s);
    EXPECT_EQ(appReads, 3);
    // The list read at 10 s is only 1 s old at this point, so age alone would not bring about the
    // fourth read.
    sampler().start(1, Sampler::Detail::full);
    settle();
    EXPECT_EQ(appReads, 4);
    EXPECT_EQ(last().apps, apps);
}

TEST_F(SamplerRig, onlyRegularAppsAreCheckedAndSuspendedProcessesStaySuspended)
{
    // One of each case: 102 is a regular app but stopped, 101 is hung but an accessory, 100 is
    // regular and hung. The query keeps the order of this list, 102 before 100.
    apps = {app(102, AppInfo::Kind::regular), app(101, AppInfo::Kind::accessory), app(100, AppInfo::Kind::regular)};
    hung = {100, 101, 102};
    sampler().start(1, Sampler::Detail::full);
    settle();
    ASSERT_EQ(hangChecks.size(), 1u);
    EXPECT_EQ(hangChecks[0], (std::vector<std::int32_t>{102, 100}));
    EXPECT_EQ(find(last(), 100)->status, ProcStatus::notResponding);
    EXPECT_EQ(find(last(), 101)->status, ProcStatus::running);
    EXPECT_EQ(find(last(), 102)->status, ProcStatus::suspended);

    // Without a regular app nothing is looked up.
    apps = {app(101, AppInfo::Kind::accessory)};
    // The notification makes the next tick read the app list again; without it the old list, only
    // 1 s old by then, would be reused and 100 looked up once more.
    emit workspace.applicationTerminated(100);
    advance(1s);
    EXPECT_EQ(hangChecks.size(), 1u);
    EXPECT_EQ(find(last(), 100)->status, ProcStatus::running);
}

TEST_F(SamplerRig, timingLinesEveryTenTicksWithTheStagesThatRan)
{
    struct Case {
        double interval;
        Sampler::Detail detail;
        std::string line;
    };
    // Each stage takes 1 ms on the stage clock; a stage that ran on half the ticks shows half of it.
    const std::vector<Case> cases = {
        {0.5, Sampler::Detail::system, "sampler ms/tick: count 1.00  gpu 0.50  system 1.00\n"},
        {4.0, Sampler::Detail::full,
         "sampler ms/tick: apps 1.00  gpu 1.00  hang 1.00  nettop 1.00  procs 1.00  system 1.00\n"},
        {0.5, Sampler::Detail::full,
         "sampler ms/tick: apps 1.00  gpu 0.50  hang 1.00  nettop 0.30  procs 1.00  system 1.00\n"},
    };
    apps = {app(100, AppInfo::Kind::regular)};
    timing = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        destroySampler();
        reports.clear();
        sampler().start(c.interval, c.detail);
        settle();
        for (int tick = 2; tick <= 20; ++tick) {
            advance(fromSeconds(c.interval));
            // Whole-number division: 0 lines up to tick 9, 1 from tick 10, 2 at tick 20.
            EXPECT_EQ(reports.size(), static_cast<std::size_t>(tick / 10));
        }
        ASSERT_EQ(reports.size(), 2u);
        // The second window of ten ticks starts on an even tick, so its nettop share differs at 0.5 s.
        EXPECT_EQ(reports[0], c.line);
    }

    // Off: no line and no clock read.
    timing = false;
    destroySampler();
    reports.clear();
    stageReads = 0;
    sampler().start(0.5, Sampler::Detail::full);
    settle();
    advance(10s);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(stageReads, 0);
}

TEST_F(SamplerRig, topRunsOnlyAtFullDetailWithAWholeIntervalOfAtLeastTwoSeconds)
{
    // A stand-in for top that records its arguments and pid, then waits to be ended.
    QTemporaryDir dir;
    const QString log = dir.filePath("calls");
    topProgram = dir.filePath("top");
    {
        // The inner block closes the script before it is run: that flushes it, and Linux refuses
        // to execute a file that is still open for writing.
        QFile script(topProgram);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // exec replaces the shell without changing its pid, so the logged pid is that of the child
        // the sampler has to end.
        script.write(QStringLiteral("#!/bin/sh\necho \"$$ $*\" >> '%1'\nexec sleep 60\n").arg(log).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script writes its line a moment after it starts.
    auto launches = [&](std::size_t expected) {
        std::vector<std::pair<pid_t, QString>> out;
        // Reads the whole log afresh on each try. After a timeout it returns what there is, so
        // callers check the size themselves.
        test::pollFor([&] {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly)) {
                out.clear();
                for (const QByteArray &line : f.readAll().split('\n')) {
                    const qsizetype space = line.indexOf(' ');
                    if (space > 0)
                        out.emplace_back(line.left(space).toInt(), QString::fromUtf8(line.mid(space + 1)));
                }
            }
            return out.size() >= expected;
        });
        return out;
    };

    sampler().start(0.5, Sampler::Detail::full);
    settle();
    sampler().start(0.5, Sampler::Detail::full);
    settle();
    EXPECT_EQ(snapshots.size(), 2u) << "every start ticks at once";
    // Gives a second child, started against the rule, time to write its line; launches(1) returns
    // as soon as it sees one.
    std::this_thread::sleep_for(100ms);
    auto calls = launches(1);
    ASSERT_EQ(calls.size(), 1u) << "the same interval keeps the running child";
    EXPECT_TRUE(calls[0].second.startsWith("-l 0 -s 2 ")) << calls[0].second.toStdString();

    sampler().start(2.5, Sampler::Detail::full);
    settle();
    calls = launches(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].second.startsWith("-l 0 -s 3 ")) << calls[1].second.toStdString();
    EXPECT_TRUE(ended(calls[0].first));

    sampler().start(1, Sampler::Detail::system);
    settle();
    EXPECT_TRUE(ended(calls[1].first));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(launches(2).size(), 2u);
}

TEST_F(SamplerRig, nettopRunsOnlyWhileItsFiguresAreWantedAndMeasuresTrueRatesWhenTheyAreAgain)
{
    // Pid 100 receives 1,000 bytes a second, whenever nettop looks.
    const Date begin = clock.wall();
    // The table has a header and one row that starts with name, dot and pid, here p100.100. The
    // total is computed from the clock, so it keeps growing while nobody looks.
    netOutput = [&] {
        return QStringLiteral(",bytes_in,bytes_out,\np100.100,%1,0,\n")
            .arg(5000 + static_cast<qint64>(std::llround(1000 * (clock.wall() - begin))));
    };
    auto network = [&] {
        const ProcSample *p = find(last(), 100);
        return p ? std::pair(p->netInRate, p->netInTotal) : std::pair(-1.0, std::uint64_t(0));
    };
    std::vector<int> netTicks;
    int tick = 0;
    auto nextTick = [&] {
        // The start has already made tick 1, so tick n is at n - 1 seconds and the first call
        // moves no clock.
        if (++tick > 1)
            advance(1s);
        if (netRuns != static_cast<int>(netTicks.size()))
            netTicks.push_back(tick);
    };
    sampler().setWantedFigures({.network = false, .power = true});
    sampler().start(1, Sampler::Detail::full);
    settle();
    while (tick < 10)
        nextTick();
    EXPECT_TRUE(netTicks.empty());

    // Wanted from the tenth second: the next tick gives the totals, the one after the rate over its second.
    sampler().setWantedFigures({});
    settle();
    nextTick();
    // Tick 11 is at 10 s, so the total is 5000 + 10 x 1000. There is no earlier run to measure
    // against, so the rate is 0 and not an average over the pause.
    EXPECT_EQ(network(), std::pair(0.0, std::uint64_t(15000)));
    nextTick();
    EXPECT_EQ(network(), std::pair(1000.0, std::uint64_t(16000)));
    while (tick < 16)
        nextTick();
    EXPECT_EQ(netTicks, (std::vector{11, 12, 14, 16})) << "then every two seconds";
    EXPECT_EQ(network(), std::pair(1000.0, std::uint64_t(20000)));

    // Unwanted again, nothing runs and no old figure stays, so none can pass for a current one later.
    sampler().setWantedFigures({.network = false, .power = false});
    settle();
    while (tick < 30)
        nextTick();
    EXPECT_EQ(netTicks.size(), 4u);
    EXPECT_EQ(network(), std::pair(0.0, std::uint64_t(0)));
    sampler().setWantedFigures({});
    settle();
    nextTick();
    nextTick();
    // Ticks 31 and 32 are at 30 s and 31 s: 36000 - 35000 over one second, with no trace of the
    // total from before the pause.
    EXPECT_EQ(network(), std::pair(1000.0, std::uint64_t(36000)));
}

TEST_F(SamplerRig, topRunsOnlyWhilePowerIsWantedAndItsLastTableIsNotShownAfterwards)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("launches");
    auto transcript = [&](const QString &name, int samples) {
        QFile file(dir.filePath(name));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and the
        // lambda has to return a name.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < samples; ++i) {
            file.write("Processes: 3 total, 1 running\nLoad Avg: 0.10, 0.10, 0.10\n\n"
                       "PID    %CPU MEM    POWER #TH\n100    7.5  1K     7.5   3\n");
        }
        // Ends the last table, which is published unless it is the child's first.
        file.write("Processes: 3 total, 1 running\n");
        return file.fileName();
    };
    auto launches = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    auto energy = [&] {
        const ProcSample *p = find(last(), 100);
        return p ? p->energyImpact : -1.0;
    };
    ::setenv("CORVINT_FAKE_TOP_LOG", qPrintable(log), 1);
    ::setenv("CORVINT_FAKE_TOP_TRANSCRIPT", qPrintable(transcript("two", 2)), 1);
    // A child takes its environment when it starts, so the variables are set before the sampler
    // can launch one, and a changed transcript reaches only the next child.
    topProgram = QStringLiteral(CORVINT_FIXTURES "/top/fake-top");

    sampler().setWantedFigures({.network = true, .power = false});
    sampler().start(1, Sampler::Detail::full);
    settle();
    advance(1s);
    EXPECT_EQ(energy(), 0.0);
    sampler().setWantedFigures({});
    settle();
    ASSERT_TRUE(test::pollFor([&] {
        // The child writes in real time, but its output is taken in and shown only when the
        // hand-run queue moves, so each try moves it by a tick.
        advance(1s);
        return energy() == 7.5;
    })) << "the child's second table";
    const QStringList first = launches();
    ASSERT_EQ(first.size(), 1) << "no child while unwanted";
    EXPECT_TRUE(first[0].section(u' ', 1).startsWith("-l 0 -s 2 ")) << first[0].toStdString();
    const pid_t pid = first[0].section(u' ', 0, 0).toInt();

    sampler().setWantedFigures({.network = true, .power = false});
    settle();
    advance(1s);
    EXPECT_EQ(energy(), 0.0) << "the last table is gone with the child";
    EXPECT_TRUE(ended(pid)) << "the child is ended";

    // The next child's first table is held back, as at the start: no figure until its second, and never the
    // old child's.
    ::setenv("CORVINT_FAKE_TOP_TRANSCRIPT", qPrintable(transcript("one", 1)), 1);
    sampler().setWantedFigures({});
    settle();
    ASSERT_TRUE(test::pollFor([&] { return launches().size() == 2; }));
    EXPECT_TRUE(launches()[1].section(u' ', 1).startsWith("-l 0 -s 2 "));
    advance(1s);
    advance(1s);
    // Both tables would show 7.5, so 0 means that neither the new child's first table nor the old
    // child's last one got through.
    EXPECT_EQ(energy(), 0.0);

    // The sampler goes before the variables do, so it cannot launch a child that lacks them.
    destroySampler();
    ::unsetenv("CORVINT_FAKE_TOP_TRANSCRIPT");
    ::unsetenv("CORVINT_FAKE_TOP_LOG");
}

TEST_F(SamplerRig, workForADestroyedSamplerDoesNothing)
{
    int delivered = 0;
    test::SnapshotsTo counting([&](Snapshot) { ++delivered; });
    sampler().setListener(&counting);
    sampler().start(1, Sampler::Detail::full);
    queue.runDue(); // ticked; the snapshot waits for the main thread
    // Leaves more work on the queue, so the sampler is destroyed with both a snapshot on its way
    // and a tick not yet run.
    sampler().refreshNow();
    destroySampler();
    queue.runDue();
    advance(5s);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

// The real samplers and helper programs on this machine.
TEST(SamplerLive, halfSecondTicksWarmFirstThenCarryRates)
{
    test::ensureCoreApplication();
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_GT(busy.pid(), 0);

    Workspace workspace(offlineWorkspace());
    // No queue or clock is given, so the sampler works on a queue of its own and in real time.
    Sampler::Options o;
    o.topProgram = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-top");
    o.netRunner =
        NetTopSampler::programRunner(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-nettop"), test::patience);
    o.workspace = &workspace;
    o.timing = false;
    Sampler sampler(std::move(o));
    std::vector<Snapshot> snapshots;
    test::SnapshotsTo collect([&](Snapshot s) { snapshots.push_back(std::move(s)); });
    sampler.setListener(&collect);

    sampler.start(0.5, Sampler::Detail::full);
    // Six ticks take about 2.5 s; a loaded machine gets longer before the test gives up.
    QEventLoop loop;
    // Snapshots are delivered through this thread's events, so the wait has to run an event loop;
    // sleeping would hold them up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (snapshots.size() >= 6)
            loop.quit();
    });
    poll.start(50ms);
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    sampler.stop();

    // Four suffice because the loop may have ended at the 30 s limit instead of at six snapshots.
    ASSERT_GE(snapshots.size(), 4u);
    EXPECT_TRUE(snapshots.front().processesWarming);
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        const Snapshot &s = snapshots[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(s.processesWarming);
        EXPECT_GT(s.time, snapshots[i - 1].time);
        EXPECT_GT(s.interval, 0);
        EXPECT_EQ(s.system.processCount, static_cast<std::int64_t>(s.processes.size()));
        EXPECT_GT(s.system.cpu.total, 0);
    }
    for (const Snapshot &s : snapshots) {
        const auto self = std::find_if(s.processes.begin(), s.processes.end(),
                                       [](const ProcSample &p) { return p.pid == ::getpid(); });
        ASSERT_NE(self, s.processes.end());
        EXPECT_GT(self->threads, 1) << "the sampler's own queue is a thread of this process";
    }
    auto cpuOfBusy = [&](const Snapshot &s) {
        for (const ProcSample &p : s.processes) {
            if (p.pid == busy.pid())
                return p.cpu;
        }
        // A missing process gives -1, which fails both checks below: it is neither 0 nor above 0.
        return -1.0;
    };
    EXPECT_EQ(cpuOfBusy(snapshots.front()), 0.0) << "no rates while warming";
    // How much of a core it gets depends on what else runs; that it has a rate at all is what carrying shows.
    EXPECT_GT(cpuOfBusy(snapshots.back()), 0.0) << "a share of the whole machine";
}
