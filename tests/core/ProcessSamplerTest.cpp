#include "core/ProcessSampler.h"
#include "proc/RecentPeak.h"
#include "support/FakeProc.h"
#include "support/Processes.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <utility>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace corvint;
using test::FakeProcess;

namespace {

constexpr std::int64_t boot = 1700000000;

// A made-up /proc and a sampler over it, with a clock the test steps.
class SamplerOnFakeProc : public ::testing::Test {
protected:
    SamplerOnFakeProc() : proc(dir.path().toStdString()) { proc.setBootTime(boot); }

    ProcessSampler &sampler()
    {
        if (!m_sampler) {
            m_sampler = std::make_unique<ProcessSampler>(FsRoot(dir.path().toStdString()));
            m_sampler->setClock([this] { return clock; });
        }
        return *m_sampler;
    }

    std::vector<ProcSample> pass(Date now, const ProcessSampler::TopTable &top = {},
                                 const ProcessSampler::NetCounters &net = {}, const ProcessSampler::GpuShares &gpu = {})
    {
        return sampler().sample(now, top, net, gpu, registry);
    }

    static const ProcSample &at(const std::vector<ProcSample> &samples, std::int32_t pid)
    {
        for (const auto &s : samples)
            if (s.pid == pid)
                return s;
        throw std::runtime_error("no sample for pid " + std::to_string(pid));
    }

    static Date startOf(const FakeProcess &p) { return boot + static_cast<double>(p.startTicks) / 100.0; }

    QTemporaryDir dir;
    test::FakeProc proc;
    EfficiencyRegistry registry;
    std::uint64_t clock = 5'000'000'000;

private:
    std::unique_ptr<ProcessSampler> m_sampler;
};

FakeProcess process(std::int32_t pid, std::string comm)
{
    FakeProcess p;
    p.pid = pid;
    p.exe = "/usr/bin/" + comm;
    p.cmdline = p.exe.value_or("") + std::string(1, '\0');
    p.comm = std::move(comm);
    p.startTicks = 1000 + static_cast<std::uint64_t>(pid);
    return p;
}

} // namespace

TEST_F(SamplerOnFakeProc, firstPassHasTotalsButNoRatesAndTheSecondHasRates)
{
    FakeProcess a = process(100, "alpha");
    a.utime = "100"; // 1 s of processor time
    a.stime = 20;
    a.threads = 3;
    a.rssAnonKb = 1000;
    a.vmSwapKb = 24;
    a.io = {{1000, 2000}};
    FakeProcess b = process(200, "beta");
    b.uid = 1001;
    b.io.reset(); // another user's process refuses its storage counters
    b.utime = "50";
    proc.write(a);
    proc.write(b);

    EXPECT_FALSE(sampler().lastTime());
    auto first = pass(1000.0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].pid, 100);
    EXPECT_EQ(first[1].pid, 200);
    const ProcSample &a1 = first[0];
    EXPECT_TRUE(a1.detailed);
    EXPECT_DOUBLE_EQ(a1.cpuTime, 1.2);
    EXPECT_EQ(a1.memory, 1024u * 1024u);
    EXPECT_EQ(a1.diskReadTotal, 1000u);
    EXPECT_EQ(a1.diskWriteTotal, 2000u);
    EXPECT_EQ(a1.threads, 3);
    EXPECT_EQ(a1.cpu, 0.0);
    EXPECT_EQ(a1.diskReadRate, 0.0);
    EXPECT_EQ(a1.diskWriteRate, 0.0);
    EXPECT_EQ(a1.name, "alpha");
    EXPECT_EQ(a1.path, "/usr/bin/alpha");
    EXPECT_EQ(a1.user, "root");
    EXPECT_DOUBLE_EQ(a1.startTime, startOf(a));
    EXPECT_EQ(a1.energyTotal, 0.0);
    EXPECT_FALSE(a1.isTranslated);
    EXPECT_EQ(sampler().lastTime(), 1000.0);

    // 0.1 s of wall time later (the rates divide by 0.25 s), 1 s later on the process's own counter clock.
    a.utime = "150";
    a.io = {{1000 + 5000, 2000 + 2500}};
    b.utime = "60";
    proc.write(a);
    proc.write(b);
    clock += 1'000'000'000;
    auto second = pass(1000.1);
    const double cpus = LibProc::cpuCount();
    EXPECT_NEAR(at(second, 100).cpu, 0.5 / cpus, 1e-9);
    EXPECT_DOUBLE_EQ(at(second, 100).diskReadRate, 20000.0);
    EXPECT_DOUBLE_EQ(at(second, 100).diskWriteRate, 10000.0);
    EXPECT_NEAR(at(second, 200).cpu, 0.1 / cpus, 1e-9);
    EXPECT_TRUE(at(second, 200).detailed);
    EXPECT_EQ(at(second, 200).diskReadTotal, 0u);
    EXPECT_EQ(at(second, 200).diskReadRate, 0.0);
    EXPECT_EQ(at(second, 200).user, "1001");
    EXPECT_EQ(at(second, 200).isCurrentUser, ::getuid() == 1001);

    // Counters that went down give no rate; a share above one processor count is one.
    a.utime = "100150";
    a.io = {{10, 4500}};
    proc.write(a);
    clock += 1'000'000'000;
    auto third = pass(1002.0);
    EXPECT_EQ(at(third, 100).cpu, 1.0);
    EXPECT_EQ(at(third, 100).diskReadRate, 0.0);
    EXPECT_EQ(at(third, 100).diskWriteRate, 0.0);
    EXPECT_EQ(at(third, 100).diskReadTotal, 10u);

    // A clock that did not move gives no rates rather than a division by zero.
    auto fourth = pass(1003.0);
    EXPECT_EQ(at(fourth, 100).cpu, 0.0);
}

// A new process's first sight reads more files after the table (here its app unit's members, whose opening steps the
// clock on): its share still divides by the time between its two stat reads.
TEST_F(SamplerOnFakeProc, slowFirstSightReadsDoNotShortenTheInterval)
{
    const std::string unit = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.scope";
    FakeProcess a = process(100, "alpha");
    a.cgroup = "0::" + unit + "\n";
    a.utime = "100";
    proc.write(a);
    const std::filesystem::path members = proc.root() / ("sys/fs/cgroup" + unit) / "cgroup.procs";
    std::filesystem::create_directories(members.parent_path());
    std::ofstream(members) << "100\n";

    // The kernel queues the open before the open returns, so any clock the sampler asks after the read has moved on.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, members.c_str(), IN_OPEN), 0);
    std::atomic<std::uint64_t> now{5'000'000'000};
    std::atomic<bool> opened{false};
    const auto sawOpen = [&opened, watch] {
        char events[4096];
        if (!opened && ::read(watch, events, sizeof events) > 0)
            opened = true;
        return opened.load();
    };
    sampler().setClock([&now, &sawOpen] { return sawOpen() ? now + 140'000'000 : now.load(); });
    const auto first = pass(1000.0);
    const bool membersRead = sawOpen();
    ::close(watch);
    sampler().setClock([&now] { return now.load(); });
    ASSERT_TRUE(membersRead) << "the members were never read";
    EXPECT_EQ(at(first, 100).responsiblePid, 100);

    // One processor busy for the second between the two stat reads.
    a.utime = "200";
    proc.write(a);
    now = 6'000'000'000;
    const auto second = pass(1001.0);
    EXPECT_NEAR(at(second, 100).cpu, 1.0 / LibProc::cpuCount(), 1e-9);
}

// A burst of new processes under a parent whose app is known: their cgroup comes from one read of the cgroup's member
// list rather than a file each; one that the list doesn't hold (moved to an app of its own) is read from its own file.
TEST_F(SamplerOnFakeProc, aBurstOfChildrenTakesItsCgroupFromTheMemberList)
{
    const std::string terminal = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-term.scope";
    const std::string other = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-other.scope";
    const auto members = [this](const std::string &unit, const std::string &pids) {
        const std::filesystem::path file = proc.root() / ("sys/fs/cgroup" + unit) / "cgroup.procs";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << pids;
    };
    FakeProcess shell = process(100, "bash");
    shell.cgroup = "0::" + terminal + "\n";
    proc.write(shell);
    members(terminal, "100\n");
    EXPECT_EQ(at(pass(1.0), 100).responsiblePid, 100);

    // 101-106 children of the shell, 108 a child of 101; 107 was moved to an app of its own.
    const std::vector<std::int32_t> inTerminal = {101, 102, 103, 104, 105, 106, 108};
    for (const std::int32_t pid : {101, 102, 103, 104, 105, 106, 107, 108}) {
        FakeProcess child = process(pid, "cc1plus");
        child.ppid = pid == 108 ? 101 : 100;
        child.cgroup = "0::" + (pid == 107 ? other : terminal) + "\n";
        proc.write(child);
    }
    members(terminal, "108\n100\n103\n101\n102\n104\n105\n106\n"); // in no order, as the kernel lists them
    members(other, "107\n");

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    std::map<int, std::int32_t> watched;
    for (std::int32_t pid = 101; pid <= 108; ++pid) {
        const std::string file = (proc.root() / "proc" / std::to_string(pid) / "cgroup").string();
        const int wd = ::inotify_add_watch(watch, file.c_str(), IN_OPEN);
        ASSERT_GE(wd, 0);
        watched[wd] = pid;
    }
    clock += 1'000'000'000;
    const auto second = pass(2.0);
    std::set<std::int32_t> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            opened.insert(watched[event->wd]);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);

    for (const std::int32_t pid : inTerminal)
        EXPECT_EQ(at(second, pid).responsiblePid, 100) << pid;
    EXPECT_EQ(at(second, 107).responsiblePid, 107);
    EXPECT_EQ(opened, std::set<std::int32_t>{107}) << "only the process the list doesn't hold reads its own cgroup";
}

TEST_F(SamplerOnFakeProc, storageCountersThatComeAndGo)
{
    FakeProcess a = process(110, "a");
    const std::optional<std::pair<std::uint64_t, std::uint64_t>> rounds[] = {
        {{1000, 1000}}, std::nullopt, {{9000, 5000}}, {{9500, 5100}}};
    const double expectedRead[] = {0, 0, 0, 500 / 0.5};
    const std::uint64_t expectedTotal[] = {1000, 0, 9000, 9500};
    for (int i = 0; i < 4; ++i) {
        a.io = rounds[i];
        proc.write(a);
        clock += 500'000'000;
        const ProcSample &s = at(pass(10.0 + 0.5 * i), 110);
        EXPECT_EQ(s.diskReadTotal, expectedTotal[i]) << i;
        EXPECT_DOUBLE_EQ(s.diskReadRate, expectedRead[i]) << i;
        EXPECT_TRUE(s.detailed) << i;
    }
}

TEST_F(SamplerOnFakeProc, statusFromTheKernelStateAndTheThrottle)
{
    struct Case {
        std::int32_t pid;
        char state;
        bool heldBefore, heldAfter;
        ProcStatus status;
    };
    const Case cases[] = {
        {10, 'S', false, false, ProcStatus::running},   {11, 'R', false, false, ProcStatus::running},
        {12, 'Z', false, false, ProcStatus::zombie},    {13, 'Z', true, true, ProcStatus::zombie},
        {14, 'T', false, false, ProcStatus::suspended}, {15, 'T', true, false, ProcStatus::running},
        {16, 'T', false, true, ProcStatus::running},    {17, 't', false, false, ProcStatus::running},
        {18, 'D', false, false, ProcStatus::running},
    };
    std::vector<std::int32_t> before, after;
    for (const Case &c : cases) {
        FakeProcess p = process(c.pid, "p");
        p.state = c.state;
        proc.write(p);
        if (c.heldBefore)
            before.push_back(c.pid);
        if (c.heldAfter)
            after.push_back(c.pid);
    }
    int reads = 0;
    sampler().setThrottlePids([&] { return reads++ == 0 ? before : after; });
    const auto samples = pass(10.0);
    EXPECT_EQ(reads, 2) << "the throttle's set is read on both sides of the table read";
    for (const Case &c : cases)
        EXPECT_EQ(at(samples, c.pid).status, c.status) << c.pid;
}

// A burst of copies of one program shares one path text, and the lists kept from pass to pass keep a burst's room
// while bursts may come back, then are sized by the passes since, not by a burst long over; the survivors keep their
// rates.
TEST_F(SamplerOnFakeProc, aBurstsRoomGoesOnceTheCountHasStayedDown)
{
    constexpr std::int32_t burst = 1500;
    constexpr std::int32_t survivors = 10;
    const auto copy = [](std::int32_t pid) {
        FakeProcess p = process(pid, "worker");
        p.exe = "/usr/bin/worker";
        return p;
    };
    for (std::int32_t pid = 100; pid < 100 + burst; ++pid)
        proc.write(copy(pid));
    pass(100);
    clock += 1'000'000'000;
    const std::vector<ProcSample> all = pass(101);
    ASSERT_EQ(all.size(), std::size_t(burst));
    EXPECT_EQ(all.back().path, "/usr/bin/worker");
    EXPECT_EQ(all.back().name, "worker");
    EXPECT_TRUE(all.front().path->isSharedWith(*all.back().path));
    EXPECT_GE(sampler().heldCapacity(), std::size_t(5 * burst));

    for (std::int32_t pid = 100 + survivors; pid < 100 + burst; ++pid)
        proc.remove(pid);
    FakeProcess busy = copy(100);
    busy.utime = "50";
    proc.write(busy);
    clock += 1'000'000'000;
    const std::vector<ProcSample> after = pass(102);
    ASSERT_EQ(after.size(), std::size_t(survivors));
    EXPECT_GT(at(after, 100).cpu, 0.0) << "the survivors' counters are kept";
    for (std::uint32_t below = 1; below < RecentPeak::defaultPasses; ++below) {
        EXPECT_GE(sampler().heldCapacity(), std::size_t(5 * burst)) << below << " passes after the burst";
        clock += 1'000'000'000;
        ASSERT_EQ(pass(102 + below).size(), std::size_t(survivors));
    }
    EXPECT_LT(sampler().heldCapacity(), std::size_t(40 * survivors));
}

TEST_F(SamplerOnFakeProc, aReusedPidStartsAfresh)
{
    FakeProcess old = process(300, "old");
    old.utime = "100";
    old.io = {{100, 100}};
    proc.write(old);
    registry.set(300, startOf(old), true);
    auto first = pass(50.0);
    EXPECT_TRUE(at(first, 300).efficiencyMode);

    FakeProcess fresh = process(300, "new");
    fresh.startTicks = old.startTicks + 500;
    fresh.utime = "900";
    fresh.io = {{90000, 90000}};
    proc.write(fresh);
    clock += 1'000'000'000;
    auto second = pass(51.0);
    const ProcSample &s = at(second, 300);
    EXPECT_EQ(s.path, "/usr/bin/new");
    EXPECT_EQ(s.name, "new");
    EXPECT_DOUBLE_EQ(s.startTime, startOf(fresh));
    EXPECT_EQ(s.cpu, 0.0) << "the old process's counters are not the new one's";
    EXPECT_EQ(s.diskReadRate, 0.0);
    EXPECT_FALSE(s.efficiencyMode) << "the old process's key does not name the new one";

    registry.set(300, startOf(fresh), true);
    fresh.utime = "950";
    proc.write(fresh);
    clock += 1'000'000'000;
    auto third = pass(52.0);
    EXPECT_TRUE(at(third, 300).efficiencyMode);
    EXPECT_GT(at(third, 300).cpu, 0.0);
}

TEST_F(SamplerOnFakeProc, onlyTheEnergyFigureComesFromTheTopTable)
{
    FakeProcess kernel = process(0, "swapper");
    kernel.exe.reset();
    FakeProcess refused = process(180, "hidden");
    refused.utime = "?"; // the usage fields can't be read
    FakeProcess bare = process(181, "bare");
    bare.utime = "?";
    FakeProcess normal = process(190, "normal");
    normal.utime = "40";
    normal.threads = 2;
    for (const auto &p : {kernel, refused, bare, normal})
        proc.write(p);

    const ProcessSampler::TopTable top = {
        {0, TopRow{0, 150.0, 5'000'000, 12.5, 9}},
        {180, TopRow{180, 50.0, 7'000, 1.25, 4}},
        {190, TopRow{190, 999.0, 1, 3.5, 77}},
    };
    for (int round = 0; round < 2; ++round) {
        clock += 1'000'000'000;
        const auto samples = pass(70.0 + round, top);
        SCOPED_TRACE(round);

        // Without usage, nothing but the energy figure: top's other columns are not asked for.
        for (const auto &[pid, energy] : {std::pair{0, 12.5}, std::pair{180, 1.25}, std::pair{181, 0.0}}) {
            const ProcSample &s = at(samples, pid);
            SCOPED_TRACE(pid);
            EXPECT_FALSE(s.detailed);
            EXPECT_EQ(s.cpu, 0.0);
            EXPECT_EQ(s.memory, 0u);
            EXPECT_EQ(s.threads, 0);
            EXPECT_EQ(s.cpuTime, 0.0);
            EXPECT_EQ(s.diskReadTotal, 0u);
            EXPECT_EQ(s.energyImpact, energy);
        }
        EXPECT_EQ(at(samples, 0).name, "kernel_task");
        EXPECT_EQ(at(samples, 181).name, "bare");

        // A process the kernel reports takes only the energy figure from top.
        const ProcSample &n = at(samples, 190);
        EXPECT_TRUE(n.detailed);
        EXPECT_EQ(n.energyImpact, 3.5);
        EXPECT_EQ(n.threads, 2);
        EXPECT_DOUBLE_EQ(n.cpuTime, 0.4);
        EXPECT_LT(n.cpu, 1.0);
    }
}

TEST_F(SamplerOnFakeProc, namesFromThePathTheCommandNameOrArgvZero)
{
    struct Case {
        std::int32_t pid;
        std::string comm;
        std::optional<std::string> exe;
        std::string argv0;
        QString name;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {20, "short", "/opt/app/bin/Long Name", "whatever", "Long Name", "/opt/app/bin/Long Name"},
        {21, "kworker/0:1", std::nullopt, "", "kworker/0:1", std::nullopt},
        // The kernel keeps 15 bytes of the name; argv[0] completes it when it begins with them.
        {22, "systemd-journal", std::nullopt, "/lib/systemd/systemd-journald", "systemd-journald", std::nullopt},
        {23, "systemd-journal", std::nullopt, "/usr/bin/other-program-name", "systemd-journal", std::nullopt},
        {24, "fourteen-chars", std::nullopt, "/usr/bin/fourteen-chars-and-more", "fourteen-chars", std::nullopt},
        {25, "x (weird) name", std::nullopt, "", "x (weird) name", std::nullopt},
        // A program run from memory has no file: named by its command.
        {26, "sandbox-helper", "/memfd:sealed-91173221a7ea (deleted)", "/proc/self/fd/3", "sandbox-helper",
         std::nullopt},
        {27, "gone", "/usr/bin/gone (deleted)", "", "gone", "/usr/bin/gone"},
        // Run from a memfd, the command is the memfd's name: argv[0] names the program, as ps and htop show it.
        {28, "memfd:sealed-91", "/memfd:sealed-91 (deleted)", "/usr/lib/tool/sandbox-helper", "sandbox-helper",
         std::nullopt},
        {29, "memfd:x", "/memfd:x (deleted)", "", "memfd:x", std::nullopt},
    };
    for (const Case &c : cases) {
        FakeProcess p = process(c.pid, c.comm);
        p.exe = c.exe;
        p.cmdline = c.argv0.empty() ? "" : c.argv0 + std::string(1, '\0') + "--arg" + std::string(1, '\0');
        proc.write(p);
    }
    const auto samples = pass(1.0);
    for (const Case &c : cases) {
        EXPECT_EQ(at(samples, c.pid).name, c.name) << c.pid;
        EXPECT_EQ(at(samples, c.pid).path, c.path) << c.pid;
    }

    // A process that renames itself shows its new name, not the one completed from argv[0].
    FakeProcess renamed = process(22, "worker");
    renamed.exe.reset();
    renamed.cmdline = std::string("/lib/systemd/systemd-journald\0", 30);
    proc.write(renamed);
    EXPECT_EQ(at(pass(2.0), 22).name, "worker");
}

TEST_F(SamplerOnFakeProc, copiesNetworkGpuAndIdentityFigures)
{
    FakeProcess a = process(400, "a");
    a.ppid = 7;
    a.nice = -3;
    a.uid = ::getuid();
    FakeProcess kthread = process(401, "kworker");
    kthread.flags = 0x00208040;
    kthread.exe.reset();
    proc.write(a);
    proc.write(kthread);

    ProcessSampler::NetCounters net;
    net.rates[400] = {1500.0, 250.0};
    net.totals[400] = {1'000'000, 20'000};
    net.totals[401] = {5, 6};
    const ProcessSampler::GpuShares gpu = {{400, 0.25}};
    const auto samples = pass(3.0, {}, net, gpu);
    const ProcSample &s = at(samples, 400);
    EXPECT_EQ(s.ppid, 7);
    EXPECT_EQ(s.nice, -3);
    EXPECT_TRUE(s.isCurrentUser);
    EXPECT_EQ(s.responsiblePid, 400);
    EXPECT_EQ(s.netInRate, 1500.0);
    EXPECT_EQ(s.netOutRate, 250.0);
    EXPECT_EQ(s.netInTotal, 1'000'000u);
    EXPECT_EQ(s.netOutTotal, 20'000u);
    EXPECT_EQ(s.gpu, 0.25);
    const ProcSample &k = at(samples, 401);
    EXPECT_EQ(k.responsiblePid, 2);
    EXPECT_EQ(k.netInRate, 0.0);
    EXPECT_EQ(k.netInTotal, 5u);
    EXPECT_EQ(k.gpu, 0.0);
}

TEST_F(SamplerOnFakeProc, aResetDropsTheCountersButKeepsWhatIsKnownOfEachProcess)
{
    FakeProcess a = process(500, "before");
    a.utime = "10";
    proc.write(a);
    pass(100.0);

    // Same process (pid and start), new executable: its facts are read once in its life.
    a.exe = "/usr/bin/after";
    a.utime = "60";
    proc.write(a);
    sampler().reset();
    EXPECT_FALSE(sampler().lastTime());
    clock += 1'000'000'000;
    auto afterReset = pass(101.0);
    EXPECT_EQ(at(afterReset, 500).path, "/usr/bin/before");
    EXPECT_EQ(at(afterReset, 500).cpu, 0.0);

    a.utime = "110";
    proc.write(a);
    clock += 1'000'000'000;
    EXPECT_GT(at(pass(102.0), 500).cpu, 0.0);
}

TEST_F(SamplerOnFakeProc, aMissingTableGivesAnEmptyPassAndNoRatesAfter)
{
    const QString procDir = dir.path() + "/proc";
    QDir(procDir).removeRecursively();
    EXPECT_TRUE(pass(200.0).empty());
    EXPECT_EQ(sampler().lastTime(), 200.0);

    proc.setBootTime(boot);
    FakeProcess a = process(600, "back");
    a.utime = "500";
    proc.write(a);
    clock += 1'000'000'000;
    const auto samples = pass(201.0);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].cpu, 0.0);
    EXPECT_TRUE(samples[0].detailed);

    // A process that ends between passes is gone from the next one.
    proc.remove(600);
    EXPECT_TRUE(pass(202.0).empty());
}

TEST(ProcessSamplerLive, stoppedChildIsSuspendedUnlessTheThrottleHoldsIt)
{
    test::Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'T'; }));

    ProcessSampler sampler;
    EfficiencyRegistry registry;
    const auto find = [&](const std::vector<ProcSample> &samples) {
        for (const auto &s : samples)
            if (s.pid == child.pid())
                return s;
        return ProcSample();
    };
    const ProcSample stopped = find(sampler.sample(now(), {}, {}, {}, registry));
    EXPECT_EQ(stopped.pid, child.pid());
    EXPECT_EQ(stopped.status, ProcStatus::suspended);
    EXPECT_EQ(stopped.name, "sleep");
    EXPECT_EQ(stopped.ppid, ::getpid());
    EXPECT_TRUE(stopped.detailed);
    EXPECT_GT(stopped.memory, 0u);

    sampler.setThrottlePids([&] { return std::vector<std::int32_t>{child.pid()}; });
    EXPECT_EQ(find(sampler.sample(now(), {}, {}, {}, registry)).status, ProcStatus::running);
}

// The memory of a process that hasn't run is read again every idleRefreshSeconds while something shows processes'
// memory and every idleRefreshUnshownSeconds while nothing does; shown again, it is that fresh within the shorter span.
TEST(ProcessSamplerLive, theMemoryOfAnIdleProcessIsReadAgainLessOftenWhileNothingShowsIt)
{
    test::Worker worker;
    ASSERT_GT(worker.pid(), 0);
    const pid_t pid = worker.pid();
    std::uintptr_t blocks[3] = {};
    for (std::uintptr_t &block : blocks) {
        block = worker.untouchedBlock();
        ASSERT_NE(block, 0u);
    }
    if (clockid_t clock{}; ::clock_getcpuclockid(pid, &clock) != 0)
        GTEST_SKIP() << "a process's processor clock can't be read here";
    // A quarter of a block each time, written by this process: the sleeping worker's pages grow without its running.
    const std::vector<char> bytes(test::Worker::blockSize / 4, 'x');
    const auto grow = [&](std::uintptr_t block) {
        const iovec local{const_cast<char *>(bytes.data()), bytes.size()};
        const iovec remote{reinterpret_cast<void *>(block), bytes.size()};
        return ::process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes.size());
    };

    ProcessSampler sampler;
    EfficiencyRegistry registry;
    sampler.setMemoryWanted(false);
    // Passes a second apart, as the sampler's ticks come.
    Date at = now();
    const auto memory = [&]() -> std::uint64_t {
        at += 1;
        for (const ProcSample &s : sampler.sample(at, {}, {}, {}, registry))
            if (s.pid == pid)
                return s.memory;
        ADD_FAILURE() << "the worker is missing";
        return 0;
    };
    const auto unshown = static_cast<int>(ProcessSampler::idleRefreshUnshownSeconds);
    const auto shown = static_cast<int>(ProcessSampler::idleRefreshSeconds);
    ASSERT_LT(shown, unshown);
    memory();
    std::uint64_t last = memory();
    // The kernel's per-processor memory counters may lag a little.
    const std::uint64_t grown = bytes.size() * 3 / 4;

    if (!grow(blocks[0]))
        GTEST_SKIP() << "another process's memory can't be written here";
    int passes = 1;
    for (; memory() < last + grown && passes <= unshown; ++passes) {
    }
    ASSERT_LE(passes, unshown) << "read again within " << unshown << " passes";
    last = memory(); // the pass after the one that read it again

    // The worker's turn comes round again exactly idleRefreshUnshownSeconds passes after its last.
    ASSERT_TRUE(grow(blocks[1]));
    for (int pass = 2; pass < unshown; ++pass)
        ASSERT_LT(memory(), last + grown) << "taken as last read at pass " << pass;
    EXPECT_GE(memory(), last + grown) << "read again at pass " << unshown;
    last = memory();

    sampler.setMemoryWanted(true);
    ASSERT_TRUE(grow(blocks[2]));
    passes = 1;
    for (; memory() < last + grown && passes <= shown; ++passes) {
    }
    EXPECT_LE(passes, shown) << "shown again, read within " << shown << " passes";
}

TEST(ProcessSamplerLive, busyChildShowsProcessorShare)
{
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_GT(busy.pid(), 0);
    ProcessSampler sampler;
    EfficiencyRegistry registry;
    sampler.sample(now(), {}, {}, {}, registry);
    // It runs on at most one processor; how much of one, and how soon the kernel counts any, depends on the
    // machine's load.
    double share = -1;
    const auto deadline = std::chrono::steady_clock::now() + test::patience;
    while (share <= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        share = -1;
        for (const auto &s : sampler.sample(now(), {}, {}, {}, registry))
            if (s.pid == busy.pid())
                share = s.cpu;
        EXPECT_LE(share, 1.0 / LibProc::cpuCount() + 0.05);
    }
    EXPECT_GT(share, 0.0);
}

// A process that ends after the table's read and before its facts are read (as a build's short-lived ones often do)
// is left out rather than given a row without its path and app; a zombie, whose executable is gone too, stays.
TEST(ProcessSamplerLive, aProcessThatEndsWhileThePassReadsItIsLeftOutButAZombieStays)
{
    // Ended and reaped however the test ends, each once.
    struct Children {
        pid_t reaped = -1;
        pid_t zombie = -1;
        static void end(pid_t &pid)
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
        ~Children()
        {
            end(reaped);
            end(zombie);
        }
    } children;
    pid_t &reaped = children.reaped;
    pid_t &zombie = children.zombie;
    char sleep[] = "/bin/sleep";
    char thirty[] = "30";
    char *const argv[] = {sleep, thirty, nullptr};
    ASSERT_EQ(::posix_spawn(&reaped, sleep, nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(::posix_spawn(&zombie, sleep, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(test::pollFor([&] {
        std::ifstream comm("/proc/" + std::to_string(zombie) + "/comm");
        std::ifstream other("/proc/" + std::to_string(reaped) + "/comm");
        std::string a, b;
        return std::getline(comm, a) && std::getline(other, b) && a == "sleep" && b == "sleep";
    }));

    ProcessSampler sampler;
    EfficiencyRegistry registry;
    // Asked once before the table's read and once after it, before the facts of the processes it listed.
    int asked = 0;
    sampler.setThrottlePids([&] {
        if (++asked == 2) {
            Children::end(reaped);
            ::kill(zombie, SIGKILL);
            // Waits for its end and leaves it unreaped.
            siginfo_t info{};
            EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
        }
        return std::vector<std::int32_t>{};
    });
    const pid_t reapedPid = reaped;
    const std::vector<ProcSample> samples = sampler.sample(now(), {}, {}, {}, registry);
    ASSERT_EQ(asked, 2);
    bool zombieListed = false;
    for (const ProcSample &s : samples) {
        EXPECT_NE(s.pid, reapedPid);
        if (s.pid == zombie) {
            zombieListed = true;
            EXPECT_EQ(s.name, "sleep");
            EXPECT_FALSE(s.path);
        }
    }
    EXPECT_TRUE(zombieListed);
}

// An unprivileged user sees root's processes without their path and storage counters; the rest still comes
// from the table, and its own processes are read in full.
TEST(ProcessSamplerLive, anotherUsersProcessesAsSeenByAnUnprivilegedUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    const pid_t rootProcess = ::getpid();
    const std::string seen = test::runAsNobody([rootProcess] {
        ProcessSampler sampler;
        EfficiencyRegistry registry;
        std::string out;
        for (const auto &s : sampler.sample(now(), {}, {}, {}, registry)) {
            if (s.pid == rootProcess) {
                out += "root:" + s.user.toStdString() + (s.detailed ? " detailed" : " refused") +
                       (s.path ? " path" : " no-path") + (s.diskReadTotal == 0 ? " no-disk" : " disk") +
                       (s.memory > 0 ? " memory" : " no-memory") + (s.isCurrentUser ? " mine" : " foreign") +
                       (s.name.isEmpty() ? " unnamed" : " named");
            } else if (s.pid == ::getpid()) {
                out += " self:" + s.user.toStdString() + (s.path ? " path" : " no-path") +
                       (s.isCurrentUser ? " mine" : " foreign");
            }
        }
        return out;
    });
    EXPECT_EQ(seen, "root:root detailed no-path no-disk memory foreign named self:nobody path mine");
}
