#include "samplers/ProcScanner.h"
#include "proc/ProcDir.h"
#include "support/FakeProc.h"

#include "samplers/TopSampler.h"
#include "support/DescriptorLimitGuard.h"
#include "support/OpenFiles.h"
#include "support/Patience.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace corvint;
using namespace corvint::tools;

namespace {

std::string makeFolder()
{
    char folder[] = "/tmp/corvint-scanner-XXXXXX";
    return ::mkdtemp(folder) ? folder : "/nonexistent";
}

std::optional<ProcCounters> countersOf(const std::vector<ProcCounters> &all, pid_t pid)
{
    for (const ProcCounters &c : all)
        if (c.pid == pid)
            return c;
    return std::nullopt;
}

void expectSame(const std::vector<ProcCounters> &got, const std::vector<ProcCounters> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i].pid);
        EXPECT_EQ(got[i].pid, want[i].pid);
        EXPECT_EQ(got[i].comm, want[i].comm);
        EXPECT_EQ(got[i].state, want[i].state);
        EXPECT_EQ(got[i].startTicks, want[i].startTicks);
        EXPECT_EQ(got[i].cpuTicks, want[i].cpuTicks);
        EXPECT_EQ(got[i].memory, want[i].memory);
        EXPECT_EQ(got[i].threads, want[i].threads);
        EXPECT_EQ(got[i].runs, want[i].runs);
        EXPECT_EQ(got[i].kernelThread, want[i].kernelThread);
    }
}

// Stops the process and waits until every thread of it has taken the stop: from then on none of them runs, and every
// file says what it will say until the process is continued. What /proc then says of it.
std::optional<ProcCounters> stopAndSettle(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    const auto everyThreadStopped = [pid] {
        std::error_code error;
        bool any = false;
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream file(task.path() / "stat");
            std::string stat;
            std::getline(file, stat);
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T')
                return false;
            any = true;
        }
        return any;
    };
    if (!test::pollFor(everyThreadStopped))
        return std::nullopt;
    return ProcReader::read(FsRoot(), pid);
}

// Room for a kept file for every process of the machine, as the app's helpers have; the limit and the budget as they
// were after.
class RoomToKeep {
public:
    RoomToKeep()
    {
        m_guard.setSoft(m_guard.hard());
        ProcDir::refreshKeptFileBudget();
    }
    ~RoomToKeep()
    {
        m_guard.setSoft(m_soft);
        ProcDir::refreshKeptFileBudget();
    }
    RoomToKeep(const RoomToKeep &) = delete;
    RoomToKeep &operator=(const RoomToKeep &) = delete;

private:
    test::DescriptorLimitGuard m_guard;
    rlim_t m_soft = test::DescriptorLimitGuard::soft();
};

constexpr ScannerReads runsOnly{false, false};

} // namespace

// The scanner gives what reading every file gives, with or without swap in use.
TEST(ProcScanner, readsWhatEveryFileSays)
{
    const std::string folder = makeFolder();
    test::FakeProc proc(folder);
    const auto put = [&](const std::string &rel, const std::string &text) { proc.file("proc/" + rel, text); };

    test::FakeProcess multi;
    multi.pid = 100;
    multi.threads = 2;
    multi.rssAnonKb = 2048;
    proc.write(multi);
    put("100/schedstat", "9 9 5\n"); // the leader's alone
    put("100/task/100/schedstat", "9 9 5\n");
    put("100/task/107/schedstat", "9 9 30\n");

    test::FakeProcess single;
    single.pid = 200;
    single.rssAnonKb = 1024;
    proc.write(single);
    put("200/schedstat", "1 1 12\n");
    put("200/task/200/schedstat", "1 1 12\n");

    // A leader that has exited while another thread lives on.
    test::FakeProcess zombieLeader;
    zombieLeader.pid = 300;
    zombieLeader.state = 'Z';
    zombieLeader.rssAnonKb.reset();
    proc.write(zombieLeader);
    put("300/schedstat", "1 1 4\n");
    put("300/task/300/schedstat", "1 1 4\n");
    put("300/task/301/schedstat", "1 1 60\n");

    test::FakeProcess kthread;
    kthread.pid = 2;
    kthread.flags = 0x00208040;
    kthread.rssAnonKb.reset();
    kthread.vmSwapKb.reset();
    proc.write(kthread);
    std::filesystem::remove(folder + "/proc/2/status");
    std::filesystem::remove(folder + "/proc/2/statm");
    put("2/schedstat", "1 1 3\n");
    put("2/task/2/schedstat", "1 1 3\n");

    // Only in the leader's task folder: the single-threaded shortcut falls back on it.
    test::FakeProcess noOwnSchedstat;
    noOwnSchedstat.pid = 400;
    proc.write(noOwnSchedstat);
    put("400/task/400/schedstat", "1 1 8\n");

    const FsRoot root(folder);
    const struct {
        const char *what;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> swap;
    } cases[] = {{"unknown swap", std::nullopt},
                 {"no swap in use", std::pair<std::uint64_t, std::uint64_t>{0, 0}},
                 {"swap in use", std::pair<std::uint64_t, std::uint64_t>{100, 50}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.swap)
            proc.setSwap(c.swap->first, c.swap->second);
        ProcScanner scanner(root);
        const std::vector<ProcCounters> all = ProcReader::readAll(root);
        ASSERT_EQ(all.size(), 5u);
        EXPECT_EQ(all[1].runs, 35u);
        EXPECT_EQ(all[3].runs, 64u);
        for (int pass = 0; pass < 2; ++pass)
            expectSame(scanner.readAll(), all);
    }
    std::filesystem::remove(folder + "/proc/100/statm");
    expectSame(ProcScanner(root).readAll(), ProcReader::readAll(root));
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(ProcScanner(root).readAll().empty());
}

// A process that didn't run keeps its run count, taken from the kernel's processor clock of the whole process; one
// that runs again is counted again.
TEST(ProcScanner, runCountsOfALiveProcessThatStopsAndRunsAgain)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Threads that wake up often.
        for (int i = 0; i < 3; ++i)
            std::thread([] {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }).detach();
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const auto killChild = [child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    };
    const auto state = [child] {
        const auto c = ProcReader::read(FsRoot(), child);
        return c ? c->state : '?';
    };
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    test::pollFor([child] {
        const auto c = ProcReader::read(FsRoot(), child);
        return c && c->threads >= 4;
    });

    ProcScanner scanner;
    // The main thread shows the stop first; the other threads take it as each next runs.
    const auto fresh = stopAndSettle(child);
    ASSERT_EQ(state(), 'T');
    ASSERT_TRUE(fresh.has_value());
    ASSERT_EQ(fresh->threads, 4);
    for (int pass = 0; pass < 2; ++pass) {
        const auto seen = countsOf(scanner.readAll());
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->runs, fresh->runs) << "pass " << pass;
        EXPECT_GT(seen->memory, 0u);
    }

    ::kill(child, SIGCONT);
    // Three threads that wake every millisecond run twenty times soon, however busy the machine.
    std::optional<ProcCounters> after;
    test::pollFor([&] {
        after = countsOf(scanner.readAll());
        return after && after->runs > fresh->runs + 20;
    });
    // Unless the machine's other processes took the whole descriptor budget before it was read.
    if (ProcDir::keptFileCount() < ProcDir::refreshKeptFileBudget()) {
        EXPECT_GE(test::descriptorsOnFilesOf(child), 1) << "its stat stays open between reads";
    }
    killChild();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->state, 'S') << "read again through the kept file";
    EXPECT_GT(after->runs, fresh->runs + 20) << "three threads that woke every millisecond";

    EXPECT_FALSE(countsOf(scanner.readAll()).has_value());
    EXPECT_EQ(test::descriptorsOnFilesOf(child), 0);
}

// A process that hasn't run since the last read gives that read's counters again; once it has run, what it did in
// between (memory, threads, processor time) shows at the next read.
TEST(ProcScanner, aProcessThatRanIsReadAgain)
{
    int request[2];
    int done[2];
    ASSERT_EQ(::pipe(request), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char c = 0;
        // Waits for a byte, then grows by 32 MB that it touches, starts a thread that only waits, and says so.
        if (::read(request[0], &c, 1) != 1)
            ::_exit(1);
        const std::size_t size = 32u << 20;
        auto *block = static_cast<volatile char *>(std::malloc(size));
        for (std::size_t i = 0; block && i < size; i += 4096)
            block[i] = 1;
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        // Some processor time of its own besides.
        volatile std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < 20'000'000; ++i)
            sum = sum + i;
        if (::write(done[1], &c, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    // Until it waits for the byte.
    test::pollFor([child] {
        const auto last = ProcReader::read(FsRoot(), child);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto now = ProcReader::read(FsRoot(), child);
        return last && now && now->state == 'S' && now->runs == last->runs;
    });
    ProcScanner scanner;
    const auto before = countsOf(scanner.readAll());
    // Nothing runs it between these reads: what every file says now is what the scanner gives again.
    const auto unchanged = countsOf(scanner.readAll());
    const auto fresh = ProcReader::read(FsRoot(), child);

    char c = 'x';
    ASSERT_EQ(::write(request[1], &c, 1), 1);
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    std::optional<ProcCounters> after;
    test::pollFor([&] {
        after = countsOf(scanner.readAll());
        return after && after->threads >= 2;
    });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int fd : {request[0], request[1], done[0], done[1]})
        ::close(fd);

    ASSERT_TRUE(before && unchanged && fresh && after);
    expectSame({*unchanged}, {*fresh});
    EXPECT_EQ(before->threads, 1);
    EXPECT_EQ(after->threads, 2);
    EXPECT_GE(after->memory, before->memory + (32u << 20));
    EXPECT_GT(after->cpuTicks, before->cpuTicks);
    EXPECT_GT(after->runs, before->runs);
}

// Each thread's schedstat stays open between reads of a process that runs; a thread that has ended since drops out
// of the sum and one started since is counted, as reading every file says once the process stops.
TEST(ProcScanner, threadsThatEndAndStartBetweenReads)
{
    int request[2];
    ASSERT_EQ(::pipe(request), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Three threads that wake often; at a byte the first ends and two new ones start.
        std::atomic<bool> stopFirst{false};
        const auto wakeOften = [](const std::atomic<bool> *stop) {
            while (!stop || !stop->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        std::thread firstThread(wakeOften, &stopFirst);
        for (int i = 0; i < 2; ++i)
            std::thread(wakeOften, nullptr).detach();
        char c = 0;
        if (::read(request[0], &c, 1) != 1)
            ::_exit(1);
        stopFirst = true;
        firstThread.join();
        for (int i = 0; i < 2; ++i)
            std::thread(wakeOften, nullptr).detach();
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const auto threadsOf = [child] {
        const auto c = ProcReader::read(FsRoot(), child);
        return c ? c->threads : 0;
    };
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    test::pollFor([&] { return threadsOf() >= 4; });

    ProcScanner scanner;
    const auto first = countsOf(scanner.readAll());
    const int keptBefore = test::descriptorsOnFilesOf(child);
    char c = 'x';
    ASSERT_EQ(::write(request[1], &c, 1), 1);
    test::pollFor([&] { return threadsOf() >= 5; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto fresh = stopAndSettle(child);
    const auto seen = countsOf(scanner.readAll());
    const int keptAfter = test::descriptorsOnFilesOf(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(request[0]);
    ::close(request[1]);

    ASSERT_TRUE(first && fresh && seen);
    EXPECT_EQ(first->threads, 4);
    ASSERT_EQ(fresh->threads, 5);
    EXPECT_EQ(seen->threads, 5);
    EXPECT_EQ(seen->runs, fresh->runs);
    // Unless the descriptor budget is taken by the machine's other processes already (then nothing is kept).
    if (keptBefore > 0) {
        EXPECT_GE(keptBefore, 5) << "stat and a schedstat per thread";
        EXPECT_GE(keptAfter, 6);
    }
    EXPECT_FALSE(countsOf(scanner.readAll()).has_value());
    EXPECT_EQ(test::descriptorsOnFilesOf(child), 0);
}

// A single-threaded process is told unchanged, or read again, by its own schedstat: one that keeps waking shows every
// run and its processor time up to when it stops, and after that the same counters.
TEST(ProcScanner, aSingleThreadedProcessThatKeepsRunning)
{
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            volatile std::uint64_t sum = 0;
            for (int i = 0; i < 200'000; ++i)
                sum = sum + static_cast<std::uint64_t>(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GT(child, 0);
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    ProcScanner scanner;
    std::vector<ProcCounters> seen;
    for (int i = 0; i < 4; ++i) {
        // Until it has run since the last read; a busy machine may not let it for a while.
        test::pollFor([&] {
            const auto now = ProcReader::read(FsRoot(), child);
            return now && (seen.empty() || now->runs > seen.back().runs);
        });
        if (const auto c = countsOf(scanner.readAll()))
            seen.push_back(*c);
    }
    const auto fresh = stopAndSettle(child);
    const auto stopped = countsOf(scanner.readAll());
    const auto still = countsOf(scanner.readAll());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].runs, seen[i - 1].runs) << i;
        EXPECT_EQ(seen[i].threads, 1);
    }
    ASSERT_TRUE(fresh && stopped && still);
    expectSame({*stopped}, {*fresh});
    expectSame({*still}, {*fresh});
}

// Without stat: the thread count and run counts of a process with one thread and then two are what every file says,
// its processor time is its clock's, and only its own schedstat (and each other thread's, with several) stays open.
TEST(ProcScanner, withoutStatOneThreadAndSeveral)
{
    const RoomToKeep room;
    int request[2];
    ASSERT_EQ(::pipe(request), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char c = 0;
        // At a byte, a thread that only waits.
        if (::read(request[0], &c, 1) != 1)
            ::_exit(1);
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    ProcScanner scanner(FsRoot(), runsOnly);
    scanner.readAll();                                       // lists it without a read
    std::vector<std::pair<ProcCounters, ProcCounters>> seen; // the scanner's, every file's
    std::vector<int> kept;
    for (int threads = 1; threads <= 2; ++threads) {
        test::pollFor([&] {
            const auto now = ProcReader::read(FsRoot(), child);
            return now && now->threads == threads;
        });
        const auto fresh = stopAndSettle(child);
        const auto read = countsOf(scanner.readAll());
        if (fresh && read)
            seen.emplace_back(*read, *fresh);
        kept.push_back(test::descriptorsOnFilesOf(child));
        ::kill(child, SIGCONT);
        char c = 'x';
        if (threads == 1) {
            EXPECT_EQ(::write(request[1], &c, 1), 1);
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(request[0]);
    ::close(request[1]);

    ASSERT_EQ(seen.size(), 2u);
    for (const auto &[read, fresh] : seen) {
        SCOPED_TRACE(fresh.threads);
        EXPECT_EQ(read.threads, fresh.threads);
        EXPECT_EQ(read.runs, fresh.runs);
        ASSERT_TRUE(read.cpuNanos.has_value());
        // The ticks are the clock's, in whole ticks, each of user and system time cut down.
        const double tick = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
        EXPECT_GE(static_cast<double>(*read.cpuNanos), static_cast<double>(fresh.cpuTicks) * tick);
        EXPECT_LT(static_cast<double>(*read.cpuNanos), static_cast<double>(fresh.cpuTicks + 2) * tick);
        EXPECT_EQ(read.state, '?') << "stat was not read";
        EXPECT_EQ(read.memory, 0u) << "nor statm";
    }
    EXPECT_EQ(seen[0].first.life, seen[1].first.life);
    EXPECT_GE(*seen[1].first.cpuNanos, *seen[0].first.cpuNanos);
    EXPECT_EQ(kept, (std::vector<int>{1, 2})) << "its own schedstat, the leader's, and then the other thread's";
}

// With the runs alone asked, the first pass that lists a process opens none of its files and gives it only its clock:
// one that lives for a single pass costs no read. The second reads it, and the third gives its first figure. With
// memory or stat asked, the first pass reads it whole, since its row shows what they read.
TEST(ProcScanner, onlyTheRunsAskedAProcessIsReadFromTheSecondPassThatListsIt)
{
    const RoomToKeep room;
    for (const ScannerReads reads : {runsOnly, ScannerReads{false, true}, ScannerReads{}}) {
        SCOPED_TRACE(testing::Message() << "stat " << reads.stat << ", memory " << reads.memory);
        test::Child child({"/bin/sleep", "30"});
        ASSERT_GT(child.pid(), 0);
        const pid_t pid = child.pid();
        ASSERT_TRUE(child.waitForState([](char s) { return s == 'S'; }));
        ProcScanner scanner(FsRoot(), reads);
        TopSampler sampler(::sysconf(_SC_CLK_TCK));
        std::vector<std::optional<ProcCounters>> passes;
        std::vector<int> kept;
        std::vector<double> power;
        for (int pass = 0; pass < 3; ++pass) {
            const std::vector<ProcCounters> &procs = scanner.readAll();
            passes.push_back(countersOf(procs, pid));
            kept.push_back(test::descriptorsOnFilesOf(pid));
            const std::vector<TopLine> &rows = sampler.update(procs, 1.0 + pass);
            const auto row = std::find_if(rows.begin(), rows.end(), [pid](const TopLine &r) { return r.pid == pid; });
            power.push_back(row == rows.end() ? -1.0 : row->power);
        }
        ASSERT_TRUE(passes[0] && passes[1] && passes[2]);
        EXPECT_EQ(power, (std::vector<double>{0.0, 0.0, 0.0})) << "sleeping, it wakes for nothing";
        // Read once, whenever that is, and given the same way after.
        EXPECT_GT(passes[1]->runs, 0u);
        EXPECT_EQ(passes[2]->runs, passes[1]->runs);
        EXPECT_EQ(passes[2]->life, passes[1]->life);
        EXPECT_GE(kept[1], 1);
        if (!reads.stat && !reads.memory) {
            ASSERT_TRUE(passes[0]->cpuNanos.has_value());
            EXPECT_EQ(passes[0]->runs, 0u);
            EXPECT_EQ(passes[0]->life, 0u);
            EXPECT_EQ(kept[0], 0) << "no file of it opened at the first pass";
            EXPECT_NE(passes[1]->life, 0u);
        } else {
            EXPECT_GT(passes[0]->runs, 0u);
            EXPECT_NE(passes[0]->life, 0u);
            EXPECT_EQ(passes[1]->life, passes[0]->life);
            EXPECT_GE(kept[0], 1);
            if (reads.memory) {
                EXPECT_GT(passes[0]->memory, 0u);
            }
        }
    }
}

// Without stat, a pid that another process has taken since the last read gives nothing of the process that held it:
// the new one is met as new, so its first interval has no figure, whatever its clock and run count say against the
// old one's. (Needs the privilege to choose a pid; skipped without.)
TEST(ProcScanner, withoutStatAReusedPidIsAnotherProcess)
{
    const RoomToKeep room;
    const pid_t first = ::fork();
    if (first == 0) {
        for (;;)
            ::pause();
    }
    ASSERT_GT(first, 0);
    test::pollFor([first] {
        const auto c = ProcReader::read(FsRoot(), first);
        return c && c->state == 'S';
    });
    ProcScanner scanner(FsRoot(), runsOnly);
    TopSampler sampler(::sysconf(_SC_CLK_TCK));
    scanner.readAll(); // lists it without a read
    const std::vector<ProcCounters> &firstRead = scanner.readAll();
    const auto before = countersOf(firstRead, first);
    sampler.update(firstRead, 1.0);
    const int kept = test::descriptorsOnFilesOf(first);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    const test::ChildAt second(first);
    if (second.pid() < 0)
        GTEST_SKIP() << "the kernel won't start a process under a chosen pid here";
    ASSERT_TRUE(second.waitForExec());
    const std::vector<ProcCounters> &procs = scanner.readAll();
    const auto after = countersOf(procs, first);
    const std::vector<TopLine> &rows = sampler.update(procs, 3.0);
    const auto row = std::find_if(rows.begin(), rows.end(), [first](const TopLine &r) { return r.pid == first; });

    ASSERT_TRUE(before && after && row != rows.end());
    EXPECT_EQ(kept, 1) << "its schedstat, kept open";
    // Else a figure of 0 would be no proof.
    ASSERT_GT(*after->cpuNanos, *before->cpuNanos);
    EXPECT_NE(after->life, before->life);
    EXPECT_EQ(row->cpuPercent, 0.0);
    EXPECT_EQ(row->power, 0.0);
}

// A process whose clock reads 0 has never run, as far as the clock can tell it from a new process under its pid: it
// keeps the counters of its last read while the watch opened for it holds, and is read again once it has ended.
TEST(ProcScanner, aProcessThatHasNeverRunKeepsItsCountersWhileItsWatchHolds)
{
    const RoomToKeep room;
    for (const ScannerReads reads : {ScannerReads{}, runsOnly}) {
        SCOPED_TRACE(reads.stat ? "with stat" : "without stat");
        test::Child child({"/bin/sleep", "30"});
        ASSERT_GT(child.pid(), 0);
        const pid_t pid = child.pid();
        ASSERT_TRUE(child.waitForState([](char s) { return s == 'S'; }));
        ProcScanner scanner(FsRoot(), reads);
        scanner.setRuntimeFilter([pid](std::int32_t p, std::optional<std::uint64_t> runtime) {
            return runtime && p == pid ? std::optional<std::uint64_t>(0) : runtime;
        });
        scanner.readAll(); // without stat, lists it without a read
        const auto first = countersOf(scanner.readAll(), pid);
        ASSERT_TRUE(first.has_value());
        // Stopped and continued, it runs.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ASSERT_TRUE(test::pollFor([&] {
            const auto now = ProcReader::read(FsRoot(), pid);
            return now && now->runs > first->runs;
        }));
        const auto held = countersOf(scanner.readAll(), pid);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->runs, first->runs) << "the counters of its last read";
        EXPECT_EQ(held->life, first->life);

        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        const auto ended = countersOf(scanner.readAll(), pid);
        // Ended but not reaped, it is read again: its stat tells, or its runs where its files still give them.
        if (reads.stat) {
            ASSERT_TRUE(ended.has_value());
            EXPECT_EQ(ended->state, 'Z');
        } else {
            EXPECT_TRUE(!ended || ended->runs > first->runs);
        }
    }
}

namespace {

// Of a process that runs, a thread that hasn't been on a processor since its last read keeps that read's runs without
// its schedstat being read again, while the process's runs stay what reading every thread gives; a thread that wakes
// is read again.
void sleepingThreadsAreNotReadAgain(ScannerReads reads)
{
    int request[2];
    int reply[2];
    ASSERT_EQ(::pipe(request), 0);
    ASSERT_EQ(::pipe(reply), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // One thread that wakes every millisecond until told to stop, the main thread and another that only wait, and
        // one that wakes at each byte asked of it (not the leader, whose runs come with the process's own schedstat).
        std::atomic<bool> stop{false};
        std::thread waker([&stop] {
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        std::thread([&] {
            for (char c = 0; ::read(request[0], &c, 1) == 1;) {
                if (c == 's') {
                    stop = true;
                    waker.join();
                }
                if (::write(reply[1], &c, 1) != 1)
                    break;
            }
            ::_exit(0);
        }).detach();
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    const auto countsOf = [child](const std::vector<ProcCounters> &all) { return countersOf(all, child); };
    const auto ask = [&](char c) { return ::write(request[1], &c, 1) == 1 && ::read(reply[0], &c, 1) == 1; };
    // Until no thread of it runs: every file then says what it will say until it is asked something.
    const auto settle = [child] {
        return test::pollFor([child] {
            const auto last = ProcReader::read(FsRoot(), child);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto now = ProcReader::read(FsRoot(), child);
            return last && now && now->runs == last->runs && now->cpuTicks == last->cpuTicks;
        });
    };
    test::pollFor([child] {
        const auto c = ProcReader::read(FsRoot(), child);
        return c && c->threads == 4;
    });

    ProcScanner scanner(FsRoot(), reads);
    // While the waker runs, the sleeping threads are spared: only the waker is read (the leader's runs may come with
    // the process's own schedstat, read anyway, and count as no thread's read).
    const bool sparedWhileRunning = test::pollFor([&] {
        const auto seen = countsOf(scanner.readAll());
        const std::uint32_t read = scanner.threadsReadOf(child);
        return seen && seen->threads == 4 && read > 0 && read < 2;
    });

    struct Pass {
        std::optional<ProcCounters> seen;
        std::optional<ProcCounters> fresh;
        std::uint32_t read = 0;
    };
    std::vector<Pass> passes;
    const auto pass = [&] {
        Pass p;
        p.seen = countsOf(scanner.readAll());
        p.read = scanner.threadsReadOf(child);
        p.fresh = ProcReader::read(FsRoot(), child);
        passes.push_back(p);
    };
    // The waker stops; then the asked thread wakes again and again: each time its runs are counted, the others' stand.
    const bool stopped = ask('s') && settle();
    pass();
    bool sparedWhileWaking = false;
    for (int i = 0; i < 10 && !sparedWhileWaking; ++i) {
        if (!ask('w') || !settle())
            break;
        pass();
        sparedWhileWaking = passes.back().read == 1;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int fd : {request[0], request[1], reply[0], reply[1]})
        ::close(fd);

    EXPECT_TRUE(sparedWhileRunning);
    ASSERT_TRUE(stopped);
    ASSERT_GE(passes.size(), 2u);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(passes[i].seen && passes[i].fresh);
        EXPECT_EQ(passes[i].seen->runs, passes[i].fresh->runs);
        EXPECT_EQ(passes[i].seen->threads, 3) << "the waker has ended";
        EXPECT_GT(passes[i].read, 0u) << "the thread that was asked ran";
    }
    EXPECT_GT(passes.back().seen->runs, passes.front().seen->runs);
    EXPECT_TRUE(sparedWhileWaking);
}

} // namespace

TEST(ProcScanner, threadsThatSleepAreNotReadAgain)
{
    for (const ScannerReads reads : {runsOnly, ScannerReads{}}) {
        SCOPED_TRACE(reads.stat ? "with stat" : "without stat");
        sleepingThreadsAreNotReadAgain(reads);
    }
}

// The listing of /proc stands while the task marks do: a process that comes without moving them (a fixture can do
// that; the kernel can't) stays unseen, and is seen once either mark moves, they can't be read, this /proc is another
// pid namespace's, or the listing is old.
TEST(ProcScanner, listsAgainOnlyWhenTheKernelMadeOrEndedATask)
{
    const std::string folder = makeFolder();
    test::FakeProc proc(folder);
    const auto marks = [&](const std::string &text) { proc.file("proc/loadavg", text); };
    std::int32_t pid = 100;
    const auto start = [&] {
        test::FakeProcess p;
        p.pid = ++pid;
        proc.write(p);
        proc.file("proc/" + std::to_string(pid) + "/schedstat", "1 1 1\n");
        return pid;
    };
    const auto pids = [](const std::vector<ProcCounters> &all) {
        std::vector<std::int32_t> out;
        for (const ProcCounters &c : all)
            out.push_back(c.pid);
        return out;
    };
    std::filesystem::create_directory_symlink(std::to_string(::getpid()), folder + "/proc/self");
    marks("0.1 0.2 0.3 1/80 300\n");
    const std::int32_t first = start();
    ProcScanner scanner{FsRoot(folder)};
    EXPECT_EQ(pids(scanner.readAll()), std::vector<std::int32_t>{first});
    EXPECT_TRUE(scanner.listedLast());
    const std::int32_t unseen = start();
    EXPECT_EQ(pids(scanner.readAll()), std::vector<std::int32_t>{first});
    EXPECT_FALSE(scanner.listedLast()) << "nothing moved";

    const struct {
        const char *what;
        const char *before, *after;
    } steps[] = {
        {"the last pid moved", "0.1 0.2 0.3 1/80 300\n", "0.1 0.2 0.3 1/80 301\n"},
        {"the count of tasks moved", "0.1 0.2 0.3 1/80 301\n", "0.1 0.2 0.3 1/81 301\n"},
        {"no marks", "0.1 0.2 0.3\n", "0.1 0.2 0.3\n"},
        {"marks that are no numbers", "0.1 0.2 0.3 1/8x 301\n", "0.1 0.2 0.3 1/8x 301\n"},
    };
    std::vector<std::int32_t> live{first, unseen};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        marks(step.before);
        scanner.readAll();
        live.push_back(start());
        marks(step.after);
        EXPECT_EQ(pids(scanner.readAll()), live);
        EXPECT_TRUE(scanner.listedLast());
    }

    // A process that ends leaves the listing once the count moves.
    marks("0.1 0.2 0.3 1/81 302\n");
    scanner.readAll();
    std::filesystem::remove_all(folder + "/proc/" + std::to_string(first));
    marks("0.1 0.2 0.3 1/80 302\n");
    live.erase(live.begin());
    EXPECT_EQ(pids(scanner.readAll()), live);

    // With nothing moving, the listing is made again after relistEvery reads.
    std::uint64_t reads = 0;
    std::vector<std::int32_t> seen;
    live.push_back(start());
    do {
        seen = pids(scanner.readAll());
        ++reads;
    } while (!scanner.listedLast() && reads < 2 * ProcScanner::relistEvery);
    EXPECT_EQ(reads, ProcScanner::relistEvery);
    EXPECT_EQ(seen, live);

    // A /proc of another pid namespace, whose last pid the marks don't give, is listed every time.
    std::filesystem::remove(folder + "/proc/self");
    std::filesystem::create_directory_symlink("1", folder + "/proc/self");
    ProcScanner other{FsRoot(folder)};
    other.readAll();
    live.push_back(start());
    EXPECT_EQ(pids(other.readAll()), live);
    EXPECT_TRUE(other.listedLast());
    std::filesystem::remove_all(folder);
}
