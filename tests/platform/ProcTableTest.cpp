#include "platform/ProcTable.h"
#include "proc/ProcDir.h"
#include "proc/ProcFiles.h"
#include "support/FakeProc.h"
#include "support/Processes.h"

#include "support/OpenFiles.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

using namespace corvint;

namespace {

const LibProc::Kinfo *byPid(const std::vector<LibProc::Kinfo> &table, std::int32_t pid)
{
    for (const auto &k : table)
        if (k.pid == pid)
            return &k;
    return nullptr;
}

test::FakeProcess kernelThread(std::int32_t pid, std::string comm)
{
    test::FakeProcess p;
    p.pid = pid;
    p.comm = std::move(comm);
    p.ppid = 2;
    p.flags = ProcFiles::kernelThreadFlag | 0x40;
    p.rssAnonKb.reset();
    p.vmSwapKb.reset();
    p.exe.reset();
    p.cmdline.clear();
    return p;
}

using test::waitAsleep;
using test::waitInState;
using test::Worker;

// Whether the descriptors that readers may keep are all taken (on a machine with thousands of processes), so that
// some process's files are opened for each read.
bool budgetTaken()
{
    return ProcDir::keptFileCount() >= ProcDir::refreshKeptFileBudget();
}

// `kept`'s pass against one of a reader that opens every file afresh, for `pid`, a process that waits (so its figures
// hold still): the same figures, storage counters included. The kept reader's record of it goes to `seen`.
void expectAsReadAfresh(ProcTable &kept, pid_t pid, LibProc::Kinfo *seen = nullptr)
{
    std::vector<LibProc::Kinfo> table, freshTable;
    ASSERT_TRUE(kept.read(table));
    ProcTable fresh;
    ASSERT_TRUE(fresh.read(freshTable));
    const LibProc::Kinfo *k = byPid(table, pid);
    const LibProc::Kinfo *f = byPid(freshTable, pid);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(k->comm, f->comm);
    EXPECT_EQ(k->ppid, f->ppid);
    EXPECT_EQ(k->uid, f->uid);
    EXPECT_EQ(k->stat, f->stat);
    EXPECT_EQ(k->start, f->start);
    EXPECT_EQ(k->cpuTicks, f->cpuTicks);
    EXPECT_EQ(k->threads, f->threads);
    EXPECT_EQ(k->footprint, f->footprint);
    const auto keptIo = kept.io(pid);
    const auto freshIo = fresh.io(pid);
    ASSERT_TRUE(keptIo && freshIo);
    EXPECT_EQ(keptIo->readBytes, freshIo->readBytes);
    EXPECT_EQ(keptIo->writeBytes, freshIo->writeBytes);
    if (seen)
        *seen = *k;
}

// The worker grows its memory, then spends processor time: `reader` sees each at its next pass as a fresh read does.
// What it saw grown goes to `grown`.
void expectGrowthAndRunSeen(ProcTable &reader, Worker &worker, const LibProc::Kinfo &atRest, LibProc::Kinfo &grown)
{
    LibProc::Kinfo ran;
    ASSERT_TRUE(worker.ask('g'));
    {
        SCOPED_TRACE("grown");
        expectAsReadAfresh(reader, worker.pid(), &grown);
    }
    // The kernel's per-processor memory counters may lag a little.
    EXPECT_GE(grown.footprint, atRest.footprint + Worker::blockSize * 3 / 4);
    ASSERT_TRUE(worker.ask('c'));
    {
        SCOPED_TRACE("ran");
        expectAsReadAfresh(reader, worker.pid(), &ran);
    }
    EXPECT_GE(ran.cpuTicks, atRest.cpuTicks + 20);
}

// Lowers the open-file limit for a test's span and puts the saved one back at its end, however the test ends.
class FileLimit {
public:
    FileLimit(const rlimit &saved, rlim_t low) : m_saved(saved)
    {
        rlimit lowered = saved;
        lowered.rlim_cur = low;
        m_applied = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    FileLimit(const FileLimit &) = delete;
    FileLimit &operator=(const FileLimit &) = delete;
    bool applied() const { return m_applied; }

private:
    rlimit m_saved;
    bool m_applied = false;
};

// Writes a MiB to a new file in the build tree and syncs it, so that this process's storage counters grow where the
// file system counts writes.
void writeAMegabyte()
{
    QTemporaryDir dir(QStringLiteral(CORVINT_BINARY_DIR "/proctable-io-XXXXXX"));
    const std::string path = dir.filePath(QStringLiteral("data")).toStdString();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(1 << 20, 'x');
    EXPECT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    ::fsync(fd);
    ::close(fd);
}

// A child asleep whose processor clock this process can read: the tests of what a pass takes as last read.
class ProcTableOfAnIdleChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(worker.pid(), 0);
        ASSERT_TRUE(waitAsleep(worker.pid()));
        if (clockid_t clock{}; ::clock_getcpuclockid(pid, &clock) != 0)
            GTEST_SKIP() << "a process's processor clock can't be read here";
    }

    Worker worker;
    const pid_t pid = worker.pid();
};

} // namespace

// A pass reads statm rather than status while no swap is in use; status still gives the owner. Whichever file a pass
// reads, the footprint is RssAnon + VmSwap, and a kernel thread needs neither file. Where the caller says whether swap
// is in use, its word holds over meminfo.
TEST(ProcTable, footprintWithAndWithoutSwapInUse)
{
    struct Case {
        const char *what;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> swap; // total, free
        std::uint64_t vmSwapKb;
        bool statm;
        std::optional<bool> told = std::nullopt;
    };
    const Case cases[] = {
        {"swap in use", std::pair<std::uint64_t, std::uint64_t>{4096, 1024}, 64, true},
        {"swap in use, no statm", std::pair<std::uint64_t, std::uint64_t>{4096, 1024}, 64, false},
        {"unknown swap", std::nullopt, 64, true},
        {"swap but none in use", std::pair<std::uint64_t, std::uint64_t>{4096, 4096}, 0, true},
        {"no swap at all", std::pair<std::uint64_t, std::uint64_t>{0, 0}, 0, true},
        {"no swap, no statm", std::pair<std::uint64_t, std::uint64_t>{0, 0}, 0, false},
        {"told in use, meminfo says none", std::pair<std::uint64_t, std::uint64_t>{0, 0}, 64, true, true},
        {"told none in use, meminfo unknown", std::nullopt, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        test::FakeProc proc(dir.path().toStdString());
        proc.setBootTime(1000);
        if (c.swap)
            proc.setSwap(c.swap->first, c.swap->second);
        test::FakeProcess user;
        user.pid = 100;
        user.uid = 1000;
        user.rssAnonKb = 2048;
        user.vmSwapKb = c.vmSwapKb;
        proc.write(user);
        if (!c.statm)
            std::filesystem::remove(proc.root() / "proc/100/statm");
        proc.write(kernelThread(3, "kworker/0:1"));
        std::filesystem::remove(proc.root() / "proc/3/status");
        std::filesystem::remove(proc.root() / "proc/3/statm");

        ProcTable reader(FsRoot(dir.path().toStdString()));
        std::vector<LibProc::Kinfo> table;
        // Enough passes for statm to be read, and for the owner to be read again.
        for (std::uint64_t pass = 0; pass <= ProcTable::uidRecheckPasses; ++pass) {
            ASSERT_TRUE(reader.read(table, std::nullopt, false, c.told));
            ASSERT_EQ(table.size(), 2u);
            EXPECT_EQ(table[0].pid, 3);
            EXPECT_EQ(table[0].uid, 0u);
            EXPECT_EQ(table[0].footprint, 0u);
            EXPECT_EQ(table[1].uid, 1000u);
            EXPECT_EQ(table[1].footprint, (2048 + c.vmSwapKb) * 1024) << "pass " << pass;
        }
    }
}

// The owner is read from status on first sight and then only now and then: a change of owner shows within a few
// passes, at once when the process is renamed (an exec) or its pid is taken by another process. A status that
// can't be read when it is needed means the process has ended.
TEST(ProcTable, ownerChanges)
{
    QTemporaryDir dir;
    test::FakeProc proc(dir.path().toStdString());
    proc.setBootTime(1000);
    proc.setSwap(0, 0);
    test::FakeProcess p;
    p.pid = 100;
    p.comm = "daemon";
    p.uid = 0;
    p.rssAnonKb = 1024;
    proc.write(p);
    ProcTable reader(FsRoot(dir.path().toStdString()));
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(reader.read(table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].uid, 0u);

    // It drops its privileges and keeps its name.
    p.uid = 1000;
    proc.write(p);
    std::uint64_t passes = 0;
    for (; passes < ProcTable::uidRecheckPasses && table.at(0).uid != 1000u; ++passes)
        ASSERT_TRUE(reader.read(table));
    EXPECT_EQ(table.at(0).uid, 1000u) << "still the old owner after " << passes << " passes";

    const auto ownerAfterOnePass = [&](const test::FakeProcess &changed) -> std::optional<std::uint32_t> {
        proc.write(changed);
        if (!reader.read(table) || table.size() != 1)
            return std::nullopt;
        return table[0].uid;
    };
    p.comm = "worker";
    p.uid = 1001;
    EXPECT_EQ(ownerAfterOnePass(p), 1001u) << "renamed";
    p.startTicks += 500;
    p.uid = 1002;
    EXPECT_EQ(ownerAfterOnePass(p), 1002u) << "another process under the same pid";

    std::filesystem::remove(proc.root() / "proc/100/status");
    p.startTicks += 500;
    proc.write(p);
    std::filesystem::remove(proc.root() / "proc/100/status");
    ASSERT_TRUE(reader.read(table));
    EXPECT_TRUE(table.empty()) << "a new process whose owner can't be read";
}

// On the kernel's /proc the files read pass after pass stay open and still give each process's figures as they are
// now; those of a process that ended are closed. A fixture tree is always read afresh.
TEST(ProcTable, keptFilesFollowTheirProcesses)
{
    // A busy child: one that doesn't run keeps its last storage counters without its io file being read again.
    test::Child child({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'R'; }));
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    std::vector<LibProc::Kinfo> table;
    for (int pass = 0; pass < 3; ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time for the child to run between passes
        ASSERT_TRUE(reader.read(table));
        ASSERT_TRUE(reader.io(child.pid()).has_value());
    }
    EXPECT_GT(reader.keptFileCount(), 0u);
    if (budgetTaken())
        GTEST_SKIP() << "too many processes here for every process's files to be kept";
    EXPECT_GE(test::descriptorsOnFilesOf(child.pid()), 2) << "its stat and io at least";

    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'T'; }));
    ASSERT_TRUE(reader.read(table));
    const LibProc::Kinfo *stopped = byPid(table, child.pid());
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->stat, ProcFiles::stateStopped) << "read through a kept file";
    EXPECT_GT(stopped->footprint, 0u);
    EXPECT_EQ(stopped->uid, ::geteuid());

    const pid_t pid = child.pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    ASSERT_TRUE(reader.read(table));
    EXPECT_EQ(byPid(table, pid), nullptr);
    EXPECT_EQ(reader.io(pid), std::nullopt);
    EXPECT_EQ(test::descriptorsOnFilesOf(pid), 0);

    reader.closeKeptFiles();
    EXPECT_EQ(reader.keptFileCount(), 0u);
    ASSERT_TRUE(reader.read(table));
    EXPECT_NE(byPid(table, ::getpid()), nullptr);

    ProcTable fixture(FsRoot(CORVINT_FIXTURES "/proc-table"));
    fixture.setKeepFilesOpen(true);
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(fixture.read(table));
    EXPECT_EQ(fixture.keptFileCount(), 0u);
}

// A process's files are opened afresh at the first two passes that list it and kept from the third: most of a build's
// processes have ended by then.
TEST(ProcTable, filesAreKeptFromTheThirdPassThatListsAProcess)
{
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(reader.read(table));
    ASSERT_TRUE(reader.read(table));
    test::Child child({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_GT(child.pid(), 0);
    const auto pass = [&] {
        ASSERT_TRUE(reader.read(table));
        ASSERT_NE(byPid(table, child.pid()), nullptr);
        ASSERT_TRUE(reader.io(child.pid()).has_value());
    };
    for (int listed = 1; listed <= 2; ++listed) {
        pass();
        EXPECT_EQ(test::descriptorsOnFilesOf(child.pid()), 0)
            << "at the pass that lists it for the " << listed << (listed == 1 ? "st" : "nd") << " time";
    }
    pass();
    if (budgetTaken())
        GTEST_SKIP() << "too many processes here for every process's files to be kept";
    EXPECT_GE(test::descriptorsOnFilesOf(child.pid()), 2) << "its stat and io at least, from the third pass";
}

// Figures read through kept files are those a fresh open gives, as a process grows and gives back memory, runs and
// ends; a pid taken by another process after the first one ended gives the new one's figures.
TEST(ProcTable, keptFilesGiveWhatAFreshReadGives)
{
    Worker worker;
    ASSERT_GT(worker.pid(), 0);
    ASSERT_TRUE(waitAsleep(worker.pid()));
    const pid_t pid = worker.pid();
    ProcTable kept;
    kept.setKeepFilesOpen(true);
    LibProc::Kinfo atRest, grown, shrunk;
    {
        SCOPED_TRACE("at rest");
        // Its files are kept from the third pass that lists it.
        expectAsReadAfresh(kept, pid);
        expectAsReadAfresh(kept, pid);
        expectAsReadAfresh(kept, pid, &atRest);
    }
    if (budgetTaken())
        GTEST_SKIP() << "too many processes here for every process's files to be kept";
    EXPECT_GE(test::descriptorsOnFilesOf(pid), 1) << "its stat at least";
    expectGrowthAndRunSeen(kept, worker, atRest, grown);
    ASSERT_TRUE(worker.ask('s'));
    {
        SCOPED_TRACE("shrunk while nothing else moved");
        expectAsReadAfresh(kept, pid, &shrunk);
    }
    EXPECT_LE(shrunk.footprint + Worker::blockSize * 3 / 4, grown.footprint);

    // Ended and reaped, with its files still open in the reader.
    ASSERT_GE(test::descriptorsOnFilesOf(pid), 1);
    worker.exitAndReap();
    ASSERT_EQ(worker.pid(), -1);
    const test::ChildAt successor(pid);
    if (successor.pid() < 0) {
        std::vector<LibProc::Kinfo> table;
        ASSERT_TRUE(kept.read(table));
        EXPECT_EQ(byPid(table, pid), nullptr);
        EXPECT_EQ(test::descriptorsOnFilesOf(pid), 0);
        GTEST_SKIP() << "the pid can't be given to a new process here (needs privilege)";
    }
    ASSERT_EQ(successor.pid(), pid);
    EXPECT_TRUE(successor.waitForExec());
    EXPECT_TRUE(waitAsleep(pid));
    LibProc::Kinfo next;
    {
        SCOPED_TRACE("the pid's next process");
        expectAsReadAfresh(kept, pid, &next);
    }
    EXPECT_EQ(next.comm, QStringLiteral("sleep"));
    EXPECT_GT(next.start, atRest.start);
}

// With the descriptor limit lowered, the files kept by every reader stay within a quarter of it and the rest are
// opened for each read, with the same figures; once the limit is raised again, more are kept.
TEST(ProcTable, keptFilesStayWithinTheirShareOfTheDescriptorLimit)
{
    Worker worker;
    ASSERT_GT(worker.pid(), 0);
    ASSERT_TRUE(worker.ask('g'));
    const auto openDescriptors = [] {
        return static_cast<rlim_t>(
            std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlim_t low = openDescriptors() + 32;
    const int share = static_cast<int>(low / 4);
    std::size_t wanted = 0;
    {
        ProcTable probe;
        probe.setKeepFilesOpen(true);
        std::vector<LibProc::Kinfo> table;
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_TRUE(probe.read(table));
        wanted = probe.keptFileCount();
    }
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < low)
        GTEST_SKIP() << "the descriptor limit is already lower than this test's";
    if (wanted <= static_cast<std::size_t>(share))
        GTEST_SKIP() << "too few processes here to fill " << share << " descriptors";

    const FileLimit lowered(saved, low);
    ASSERT_TRUE(lowered.applied());

    ProcTable kept;
    kept.setKeepFilesOpen(true);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        expectAsReadAfresh(kept, worker.pid());
        EXPECT_LE(ProcDir::keptFileCount(), share);
    }
    EXPECT_GT(kept.keptFileCount(), 0u);

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int pass = 0; pass < 2; ++pass)
        expectAsReadAfresh(kept, worker.pid());
    EXPECT_GT(kept.keptFileCount(), static_cast<std::size_t>(share));
}

// Storage counters come from the file, or are the last ones read when the process has not run since, which gives
// the same figures.
TEST(ProcTable, storageCountersOfProcessesThatRanAndThatDidNot)
{
    test::Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    ASSERT_TRUE(child.waitForState([](char s) { return s == 'T'; }));
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    std::vector<LibProc::Kinfo> table;
    const auto freshIo = [](pid_t pid) { return ProcTable().io(pid); };
    const auto same = [](const std::optional<ProcFiles::Io> &a, const std::optional<ProcFiles::Io> &b) {
        return a && b && a->readBytes == b->readBytes && a->writeBytes == b->writeBytes;
    };
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(reader.read(table));
        EXPECT_TRUE(same(reader.io(child.pid()), freshIo(child.pid()))) << "pass " << pass;
    }

    // This process writes to storage between passes; where the file system counts it, the pass sees it.
    ASSERT_TRUE(reader.read(table));
    const auto before = reader.io(::getpid());
    ASSERT_TRUE(before.has_value());
    writeAMegabyte();
    const auto fresh = freshIo(::getpid());
    ASSERT_TRUE(reader.read(table));
    const auto after = reader.io(::getpid());
    ASSERT_TRUE(after.has_value() && fresh.has_value());
    if (fresh->writeBytes < before->writeBytes + (1 << 20))
        GTEST_SKIP() << "this file system does not count written bytes";
    EXPECT_GE(after->writeBytes, fresh->writeBytes);
}

// A process that hasn't run since its last read is given as that read found it. What it does itself (grow, run,
// stop) shows at the next pass all the same; a priority that another process gives it shows once its read comes round
// again, or at once in a whole pass.
TEST_F(ProcTableOfAnIdleChild, aProcessThatHasNotRunIsTakenAsLastRead)
{
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    // Never due: (pass + pid) stays far below it.
    const std::uint64_t never = std::numeric_limits<std::uint64_t>::max() / 2;
    reader.setIdleRefreshPasses(never);
    std::vector<LibProc::Kinfo> table;
    const auto niceAfterOnePass = [&](bool whole) -> std::optional<std::int32_t> {
        const LibProc::Kinfo *k = reader.read(table, std::nullopt, whole) ? byPid(table, pid) : nullptr;
        return k ? std::optional(k->nice) : std::nullopt;
    };
    LibProc::Kinfo atRest, grown;
    expectAsReadAfresh(reader, pid);
    expectAsReadAfresh(reader, pid, &atRest);
    EXPECT_GT(reader.reusedLastPass(), 0u);

    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    ASSERT_EQ(errno, 0);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 2), 0);
    EXPECT_EQ(niceAfterOnePass(false), nice) << "taken as last read";
    EXPECT_EQ(niceAfterOnePass(true), nice + 2) << "a whole pass";
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 3), 0);
    reader.setIdleRefreshPasses(3);
    std::optional<std::int32_t> seen;
    for (int pass = 0; pass < 3 && seen != nice + 3; ++pass)
        seen = niceAfterOnePass(false);
    EXPECT_EQ(seen, nice + 3) << "within the refresh passes";
    reader.setIdleRefreshPasses(never);

    expectGrowthAndRunSeen(reader, worker, atRest, grown);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(waitInState(pid, 'T'));
    {
        SCOPED_TRACE("stopped");
        expectAsReadAfresh(reader, pid);
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(waitAsleep(pid));
    {
        SCOPED_TRACE("resumed");
        expectAsReadAfresh(reader, pid);
    }
}

// A process whose clock reads 0 has never run, as far as the clock can tell it from a new process under its pid: it is
// taken as last read while the watch opened for it holds, and read whole at the pass after it has ended. Its storage
// counters are those of its last io read while its watch holds or the pass read it whole: it has done no work since.
TEST(ProcTable, aProcessThatHasNeverRunIsTakenAsLastReadWhileItsWatchHolds)
{
    test::Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(waitAsleep(child.pid()));
    const pid_t pid = child.pid();
    const pid_t self = ::getpid();
    if (clockid_t clock{}; ::clock_getcpuclockid(pid, &clock) != 0)
        GTEST_SKIP() << "a process's processor clock can't be read here";
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    reader.setIdleRefreshPasses(std::numeric_limits<std::uint64_t>::max() / 2); // never due
    reader.setRuntimeFilter([&](std::int32_t p, std::optional<std::uint64_t> runtime) {
        return runtime && (p == pid || p == self) ? std::optional<std::uint64_t>(0) : runtime;
    });
    std::vector<LibProc::Kinfo> table;
    const auto pass = [&](bool whole = false) -> const LibProc::Kinfo * {
        return reader.read(table, std::nullopt, whole) ? byPid(table, pid) : nullptr;
    };
    const LibProc::Kinfo *first = pass();
    ASSERT_TRUE(first);
    const std::int32_t nice = first->nice;
    const auto ioBefore = reader.io(self);
    ASSERT_TRUE(ioBefore.has_value());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 2), 0);
    bool wrote = false;
    {
        writeAMegabyte();
        const auto fresh = ProcTable().io(self);
        wrote = fresh && fresh->writeBytes >= ioBefore->writeBytes + (1 << 20);
    }

    const LibProc::Kinfo *held = pass();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->nice, nice) << "taken as last read while its watch holds";
    EXPECT_GT(reader.reusedLastPass(), 0u);
    const auto ioHeld = reader.io(self);
    ASSERT_TRUE(ioHeld.has_value());
    if (wrote) {
        EXPECT_EQ(ioHeld->writeBytes, ioBefore->writeBytes) << "the counters of its last io read";
    }
    const LibProc::Kinfo *whole = pass(true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->nice, nice + 2) << "a whole pass";
    if (wrote) {
        EXPECT_EQ(reader.io(self)->writeBytes, ioBefore->writeBytes) << "read whole in this pass";
    }

    // Ended but not reaped: its pid and files stay, and its clock still reads.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    const LibProc::Kinfo *ended = pass();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->stat, ProcFiles::stateCode('Z')) << "read whole once its watch fired";
}
// A priority that another process gives a process that doesn't run is not asked for while it is not wanted; wanted
// again, the very next pass shows it, refresh due or not. One that runs shows its priority from its stat all the same.
TEST_F(ProcTableOfAnIdleChild, thePriorityOfAnIdleProcessIsReadOnlyWhileWanted)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    ASSERT_EQ(errno, 0);
    ASSERT_LE(nice, 16);

    const std::uint64_t refreshPasses = 3;
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    reader.setIdleRefreshPasses(refreshPasses);
    reader.setRefreshPriority(false);
    std::vector<LibProc::Kinfo> table;
    std::uint64_t pass = 0;
    const auto niceAfterOnePass = [&]() -> std::optional<std::int32_t> {
        ++pass;
        const LibProc::Kinfo *k = reader.read(table) ? byPid(table, pid) : nullptr;
        return k ? std::optional(k->nice) : std::nullopt;
    };
    EXPECT_EQ(niceAfterOnePass(), nice);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 1), 0);
    for (std::uint64_t i = 0; i < 2 * refreshPasses; ++i)
        EXPECT_EQ(niceAfterOnePass(), nice) << "not asked for, pass " << pass;

    // Wanted again in a pass that is not its refresh.
    while ((pass + 1 + static_cast<std::uint64_t>(pid)) % refreshPasses == 0)
        EXPECT_EQ(niceAfterOnePass(), nice);
    reader.setRefreshPriority(true);
    EXPECT_EQ(niceAfterOnePass(), nice + 1) << "the pass after it is wanted again";
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 2), 0);
    std::optional<std::int32_t> seen;
    for (std::uint64_t i = 0; i < refreshPasses && seen != nice + 2; ++i)
        seen = niceAfterOnePass();
    EXPECT_EQ(seen, nice + 2) << "within the refresh passes";

    reader.setRefreshPriority(false);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 3), 0);
    ASSERT_TRUE(worker.ask('s')); // runs: nothing to give back
    EXPECT_EQ(niceAfterOnePass(), nice + 3) << "read whole";
}

// A process's credentials change only through its own system calls, which move its clock: the owner of one that has
// not run since its owner was read is not read again, and one that ran after it has it read at its next refresh (as
// root: the new owner shows there), not at the next of the owner's recheck passes.
TEST_F(ProcTableOfAnIdleChild, theOwnerOfAProcessIsReadAgainOnlyWhereItRan)
{
    {
        std::ifstream meminfo("/proc/meminfo");
        const std::string text{std::istreambuf_iterator<char>(meminfo), std::istreambuf_iterator<char>()};
        if (ProcFiles::swapUsedKb(text).value_or(1) > 0)
            GTEST_SKIP() << "while swap is in use every refresh reads status, which gives the owner";
    }
    const bool root = ::geteuid() == 0;

    const std::uint64_t refreshPasses = 3;
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    reader.setIdleRefreshPasses(refreshPasses);
    std::vector<LibProc::Kinfo> table;
    std::uint64_t pass = 0;
    const auto onePass = [&]() -> const LibProc::Kinfo * {
        ++pass;
        return reader.read(table) ? byPid(table, pid) : nullptr;
    };
    ASSERT_NE(onePass(), nullptr);
    const std::optional<std::uint64_t> first = reader.ownerReadAt(pid);
    ASSERT_EQ(first, pass);
    // Every phase of the refresh against the owner's recheck.
    for (std::uint64_t i = 0; i < 2 * refreshPasses * ProcTable::uidRecheckPasses; ++i) {
        ASSERT_NE(onePass(), nullptr);
        EXPECT_EQ(reader.ownerReadAt(pid), first) << "pass " << pass;
    }

    // It runs before a pass that reads it whole without its owner, and whose next refresh is not a recheck pass either.
    const auto due = [pid = pid](std::uint64_t at, std::uint64_t every) {
        return (at + static_cast<std::uint64_t>(pid)) % every == 0;
    };
    const auto refreshAfter = [&](std::uint64_t at) {
        do
            ++at;
        while (!due(at, refreshPasses));
        return at;
    };
    while (due(pass + 1, ProcTable::uidRecheckPasses) || due(refreshAfter(pass + 1), ProcTable::uidRecheckPasses))
        ASSERT_NE(onePass(), nullptr);
    ASSERT_TRUE(worker.ask(root ? 'e' : 's'));
    const std::uint64_t refresh = refreshAfter(pass + 1);
    ASSERT_NE(onePass(), nullptr);
    EXPECT_EQ(reader.ownerReadAt(pid), first) << "read whole, not its owner's pass";
    const LibProc::Kinfo *k = nullptr;
    while (pass < refresh)
        ASSERT_NE(k = onePass(), nullptr);
    EXPECT_EQ(reader.ownerReadAt(pid), refresh) << "its refresh";
    if (root) {
        EXPECT_EQ(k->uid, Worker::otherUids[0]);
    }
    for (std::uint64_t i = 0; i < 2 * refreshPasses * ProcTable::uidRecheckPasses; ++i) {
        ASSERT_NE(onePass(), nullptr);
        EXPECT_EQ(reader.ownerReadAt(pid), refresh) << "pass " << pass;
    }
}

// The kernel hands the children of a process that ends to another without their running: a pass that would take them
// as last read shows their new parent at once.
TEST(ProcTable, anOrphanShowsItsNewParentAtOnce)
{
    // This test takes the orphan, so that it can reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Unset {
        ~Unset() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unset;
    int told[2], go[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Only system calls here: the parent may have had other threads at the fork.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const pid_t orphan = ::fork();
        if (orphan == 0) {
            for (;;)
                ::pause();
        }
        char byte = 0;
        if (::write(told[1], &orphan, sizeof orphan) == sizeof orphan)
            (void)::read(go[0], &byte, 1);
        ::_exit(0);
    }
    ASSERT_GT(middle, 0);
    pid_t orphan = -1;
    const bool toldPid = ::read(told[0], &orphan, sizeof orphan) == sizeof orphan;
    struct Reap {
        pid_t pid;
        ~Reap()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reapOrphan{orphan}, reapMiddle{middle};
    for (const int fd : {told[0], told[1], go[0]})
        ::close(fd);
    ASSERT_TRUE(toldPid);
    ASSERT_TRUE(waitAsleep(orphan));

    ProcTable reader;
    reader.setKeepFilesOpen(true);
    reader.setIdleRefreshPasses(std::numeric_limits<std::uint64_t>::max() / 2);
    std::vector<LibProc::Kinfo> table;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(reader.read(table));
        const LibProc::Kinfo *k = byPid(table, orphan);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->ppid, middle);
    }
    EXPECT_GT(reader.reusedLastPass(), 0u);

    ASSERT_EQ(::write(go[1], "q", 1), 1);
    ::close(go[1]);
    ASSERT_EQ(::waitpid(middle, nullptr, 0), middle);
    reapMiddle.pid = -1;
    // Where it can, a later process takes the old parent's pid before the pass, which then finds that pid listed. Above
    // the orphan's pid (pids wrapped round between the two), its start is known only a pass later.
    const test::ChildAt successor(middle < orphan ? middle : -1);
    ASSERT_TRUE(reader.read(table));
    const LibProc::Kinfo *k = byPid(table, orphan);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->ppid, ::getpid()) << (successor.pid() > 0 ? "its old parent's pid taken"
                                                           : "its old parent's pid free");
}

// Where the descriptor budget can't hold every process's files, a process that isn't read every pass gives back its
// kept files but the one its refresh reads, and that one only while the files of the processes that run, read every
// pass, have room.
TEST(ProcTable, keptFilesGoToTheProcessesThatRun)
{
    Worker idle;
    ASSERT_GT(idle.pid(), 0);
    ASSERT_TRUE(waitAsleep(idle.pid()));
    test::Child busy({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_GT(busy.pid(), 0);
    ASSERT_TRUE(busy.waitForState([](char s) { return s == 'R'; }));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto open = static_cast<rlim_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(ProcTable().read(table));
    // Room for about one file a process: a few of each that runs, but not the files of all.
    const rlim_t low = std::max<rlim_t>(open + 64, 4 * table.size());
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < low)
        GTEST_SKIP() << "the descriptor limit is already lower than this test's";
    const FileLimit lowered(saved, low);
    ASSERT_TRUE(lowered.applied());

    ProcTable reader;
    reader.setKeepFilesOpen(true);
    reader.setIdleRefreshPasses(3);
    for (int pass = 0; pass < 6; ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // time for the busy child to run
        ASSERT_TRUE(reader.read(table));
        ASSERT_NE(byPid(table, idle.pid()), nullptr);
        ASSERT_TRUE(reader.io(busy.pid()).has_value());
        EXPECT_LE(ProcDir::keptFileCount(), static_cast<int>(low / 4));
    }
    if (ProcDir::keptFileBudgetHolds(table.size() * 4))
        GTEST_SKIP() << "too few processes here to fill " << low / 4 << " descriptors";
    EXPECT_LE(test::descriptorsOnFilesOf(idle.pid()), 1);
    if (budgetTaken())
        GTEST_SKIP() << "other processes that run take every kept descriptor here";
    EXPECT_GE(test::descriptorsOnFilesOf(busy.pid()), 2) << "its stat and io at least";
}

// Where the descriptor budget holds one file of each process besides those read every pass, but not every file of
// every process, a process that doesn't run keeps open the one file its refresh reads. Memory that another process
// makes it take while it sleeps shows at its next refresh as a fresh read gives it, and not before.
TEST(ProcTable, anIdleProcessKeepsTheFileOfItsRefresh)
{
    Worker worker;
    ASSERT_GT(worker.pid(), 0);
    const std::uintptr_t block = worker.untouchedBlock();
    ASSERT_NE(block, 0u);
    const pid_t pid = worker.pid();
    if (clockid_t clock{}; ::clock_getcpuclockid(pid, &clock) != 0)
        GTEST_SKIP() << "a process's processor clock can't be read here";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(ProcTable().read(table));
    // Room for two files a process.
    const rlim_t low = 8 * table.size();
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < low)
        GTEST_SKIP() << "the descriptor limit is already lower than this test's";
    if (low / 4 > 4096)
        GTEST_SKIP() << "too many processes here for two files of each to be kept";
    const FileLimit lowered(saved, low);
    ASSERT_TRUE(lowered.applied());

    ProcTable reader;
    reader.setKeepFilesOpen(true);
    const std::uint64_t refreshPasses = 3;
    reader.setIdleRefreshPasses(refreshPasses);
    // The first passes keep what they can and then may not hold the refresh's file; of the next two refreshes one may
    // read status for the owner instead of statm. From then on it stays, through every phase of the owner's recheck.
    const std::uint64_t settled = 1 + 2 + 2 * refreshPasses;
    for (std::uint64_t pass = 0; pass < settled + 3 * ProcTable::uidRecheckPasses; ++pass) {
        ASSERT_TRUE(reader.read(table));
        if (8 * table.size() > low * 3 / 2)
            GTEST_SKIP() << "other processes started meanwhile took the room";
        if (pass >= settled) {
            EXPECT_EQ(test::descriptorsOnFilesOf(pid), 1) << "its statm or status alone, pass " << pass;
        }
    }
    EXPECT_GT(reader.reusedLastPass(), 0u);
    LibProc::Kinfo atRest;
    expectAsReadAfresh(reader, pid, &atRest);

    // This process writes into the sleeping worker's untouched memory: its pages become its own without its running.
    const std::vector<char> bytes(Worker::blockSize, 'x');
    const iovec local{const_cast<char *>(bytes.data()), bytes.size()};
    const iovec remote{reinterpret_cast<void *>(block), bytes.size()};
    if (::process_vm_writev(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(bytes.size()))
        GTEST_SKIP() << "another process's memory can't be written here";
    reader.setIdleRefreshPasses(std::numeric_limits<std::uint64_t>::max() / 2);
    ASSERT_TRUE(reader.read(table));
    const LibProc::Kinfo *k = byPid(table, pid);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->cpuTicks, atRest.cpuTicks);
    EXPECT_EQ(k->footprint, atRest.footprint) << "taken as last read";
    reader.setIdleRefreshPasses(refreshPasses);
    std::uint64_t passes = 0;
    for (; passes < refreshPasses && k->footprint < atRest.footprint + Worker::blockSize / 2; ++passes) {
        ASSERT_TRUE(reader.read(table));
        k = byPid(table, pid);
        ASSERT_NE(k, nullptr);
    }
    EXPECT_GE(k->footprint, atRest.footprint + Worker::blockSize * 3 / 4) << "after " << passes << " passes";
    LibProc::Kinfo grown;
    expectAsReadAfresh(reader, pid, &grown);
    EXPECT_EQ(grown.cpuTicks, atRest.cpuTicks);
}

// A process that starts after the table's first pass is read whole when first listed: its memory is read again only
// when its turn comes, that many passes after that listing (and again as many passes later), not a pass or two after a
// read that found the same, which is when most of a build's processes would have had theirs.
TEST(ProcTable, aProcessListedLaterHasItsFirstRefreshAFullTurnAfterItsFirstListing)
{
    ProcTable reader;
    reader.setKeepFilesOpen(true);
    const std::uint64_t refreshPasses = 4;
    reader.setIdleRefreshPasses(refreshPasses);
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(reader.read(table));

    Worker worker;
    ASSERT_GT(worker.pid(), 0);
    const pid_t pid = worker.pid();
    std::uintptr_t blocks[2] = {worker.untouchedBlock(), worker.untouchedBlock()};
    ASSERT_NE(blocks[0], 0u);
    ASSERT_NE(blocks[1], 0u);
    if (clockid_t clock{}; ::clock_getcpuclockid(pid, &clock) != 0)
        GTEST_SKIP() << "a process's processor clock can't be read here";
    const auto footprint = [&]() -> std::uint64_t {
        const LibProc::Kinfo *k = reader.read(table) ? byPid(table, pid) : nullptr;
        EXPECT_NE(k, nullptr);
        return k ? k->footprint : 0;
    };
    // Its pages become its own without its running: this process writes into its untouched memory.
    const std::vector<char> bytes(Worker::blockSize / 2, 'x');
    const auto grow = [&](std::uintptr_t block) {
        const iovec local{const_cast<char *>(bytes.data()), bytes.size()};
        const iovec remote{reinterpret_cast<void *>(block), bytes.size()};
        return ::process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes.size());
    };

    std::uint64_t last = footprint(); // its first listing
    for (const std::uintptr_t block : blocks) {
        if (!grow(block))
            GTEST_SKIP() << "another process's memory can't be written here";
        for (std::uint64_t pass = 1; pass < refreshPasses; ++pass)
            ASSERT_LT(footprint(), last + bytes.size() / 2) << "taken as last read " << pass << " passes on";
        const std::uint64_t refreshed = footprint();
        EXPECT_GE(refreshed, last + bytes.size() * 3 / 4) << "read again at its turn";
        last = refreshed;
    }
}

// The owner is the process's effective uid, also where the kernel gives its files to root because it refuses core
// dumps, and a later change of it shows within the owner's recheck.
TEST(ProcTable, theOwnerIsTheEffectiveUidOfAProcessThatRefusesCoreDumps)
{
    Worker worker;
    ASSERT_GT(worker.pid(), 0);
    const pid_t pid = worker.pid();
    const bool root = ::geteuid() == 0;
    ASSERT_TRUE(worker.ask('d'));
    if (root) {
        ASSERT_TRUE(worker.ask('e'));
    }
    struct stat file {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &file), 0);
    ASSERT_EQ(file.st_uid, 0u) << "the kernel gives the files of a process that refuses core dumps to root";

    const std::uint32_t first = root ? Worker::otherUids[0] : ::geteuid();
    for (const bool keep : {true, false}) {
        ProcTable reader;
        reader.setKeepFilesOpen(keep);
        std::vector<LibProc::Kinfo> table;
        for (std::uint64_t pass = 0; pass <= ProcTable::uidRecheckPasses; ++pass) {
            ASSERT_TRUE(reader.read(table));
            const LibProc::Kinfo *k = byPid(table, pid);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->uid, first) << "kept files " << keep << ", pass " << pass;
        }
        if (!root || keep)
            continue; // the change comes last
        ASSERT_TRUE(worker.ask('e'));
        std::uint64_t passes = 1;
        for (; passes <= ProcTable::uidRecheckPasses; ++passes) {
            ASSERT_TRUE(reader.read(table));
            const LibProc::Kinfo *k = byPid(table, pid);
            ASSERT_NE(k, nullptr);
            if (k->uid == Worker::otherUids[1])
                break;
        }
        EXPECT_LE(passes, ProcTable::uidRecheckPasses) << "still the first effective uid";
    }
}

// Storage counters that refused a reader are not asked for every pass, but are read again once they may have
// become readable: after a while, or at once after the process has changed its name.
TEST(ProcTable, refusedStorageCountersAreAskedForAgainLater)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // Root reads any file; an unprivileged owner of the tree is refused one it made unreadable.
    const std::string seen = test::runAsNobody([] {
        char folder[] = "/tmp/corvint-proctable-XXXXXX";
        if (!::mkdtemp(folder))
            return std::string("no folder");
        test::FakeProc proc(folder);
        proc.setBootTime(1000);
        test::FakeProcess p;
        p.pid = 100;
        p.io = {{4096, 512}};
        proc.write(p);
        const std::string io = std::string(folder) + "/proc/100/io";
        ::chmod(io.c_str(), 0);

        std::string out;
        ProcTable reader{FsRoot(folder)};
        std::vector<LibProc::Kinfo> table;
        reader.read(table);
        out += reader.io(100) ? "read" : "refused";
        ::chmod(io.c_str(), 0644);
        std::uint64_t passes = 1;
        for (; passes <= ProcTable::refusedRetryPasses; ++passes) {
            reader.read(table);
            if (reader.io(100))
                break;
        }
        out += passes <= ProcTable::refusedRetryPasses ? " read-again" : " never-again";

        ::chmod(io.c_str(), 0);
        reader.read(table);
        out += reader.io(100) ? " read" : " refused";
        ::chmod(io.c_str(), 0644);
        p.comm = "renamed";
        proc.write(p);
        reader.read(table);
        out += reader.io(100) ? " renamed-read" : " renamed-refused";
        std::filesystem::remove_all(folder);
        return out;
    });
    EXPECT_EQ(seen, "refused read-again refused renamed-read");
}

// The count, and the pass, list /proc again only when the task counters read before it moved since those read before
// the last listing, or when the counters are unknown, or when /proc hides processes.
TEST(ProcTable, listsAgainOnlyWhenTheTaskCountersMoved)
{
    using Counters = KernelStats::TaskCounters;
    const auto process = [](std::int32_t pid) {
        test::FakeProcess p;
        p.pid = pid;
        return p;
    };
    for (const bool pass : {false, true}) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(pass ? "pass" : "count") + (hidden ? ", hidepid" : ", every process shown"));
            QTemporaryDir dir;
            test::FakeProc proc(dir.path().toStdString());
            if (hidden)
                proc.file("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw,hidepid=invisible\n");
            else
                proc.file("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw,hidepid=0\n");
            for (const std::int32_t pid : {1, 20, 300})
                proc.write(process(pid));
            ProcTable table{FsRoot(dir.path().toStdString())};
            std::vector<LibProc::Kinfo> kinfo;
            const auto listed = [&](const std::optional<Counters> &before) -> std::optional<std::size_t> {
                if (!pass)
                    return table.countProcesses(before);
                if (!table.read(kinfo, before))
                    return std::nullopt;
                return kinfo.size();
            };

            EXPECT_EQ(listed(Counters{100, 7}), 3u);
            proc.write(process(301));
            EXPECT_EQ(listed(Counters{100, 7}), hidden ? 4u : 3u) << "no task made or released";
            EXPECT_EQ(listed(Counters{101, 8}), 4u) << "a fork";
            proc.remove(20);
            EXPECT_EQ(listed(Counters{101, 7}), 3u) << "a release";
            proc.write(process(20));
            EXPECT_EQ(listed(std::nullopt), 4u) << "counters unknown";
            proc.remove(20);
            EXPECT_EQ(listed(Counters{101, 7}), 3u) << "the unknown ones don't stand for the last listing";
            if (pass && !hidden) {
                // Counters that missed a change: the process that is gone is left out, and the next pass lists.
                proc.remove(300);
                EXPECT_EQ(listed(Counters{101, 7}), 2u);
                proc.write(process(302));
                EXPECT_EQ(listed(Counters{101, 7}), 3u);
                ASSERT_EQ(kinfo.size(), 3u);
                EXPECT_EQ(kinfo.back().pid, 302);
            }
        }
    }
}

// A process that ends after the listing is left out on its clock's word, and a reused listing that held it is not
// trusted again.
TEST(ProcTable, aProcessThatEndedSinceTheListingIsLeftOutAndTheNextPassLists)
{
    using Counters = KernelStats::TaskCounters;
    if (std::ifstream mounts("/proc/self/mountinfo");
        std::string(std::istreambuf_iterator<char>(mounts), {}).find("hidepid=") != std::string::npos)
        GTEST_SKIP() << "a /proc that hides processes is listed every pass";
    // Counters that never move: each pass reads the pids of the last listing again.
    const Counters still{1, 1};
    const auto machineCounters = [] {
        std::ifstream stat("/proc/stat"), loadavg("/proc/loadavg");
        const std::string statText(std::istreambuf_iterator<char>(stat), {});
        const std::string loadText(std::istreambuf_iterator<char>(loadavg), {});
        return Counters{KernelStats::parseForks(statText).value_or(0),
                        KernelStats::parseTaskCount(loadText).value_or(0)};
    };
    // Any other process that ends during a pass makes the next one list too. Only a try in which nothing else on the
    // machine started or ended can show that the pass after the end read the old listing.
    int calmTries = 0;
    for (int attempt = 0; attempt < 5 && calmTries == 0; ++attempt) {
        ProcTable reader;
        reader.setIdleRefreshPasses(3);
        std::vector<LibProc::Kinfo> table;
        auto ended = std::make_unique<test::Child>(std::vector<std::string>{"/bin/sleep", "100"});
        ASSERT_GT(ended->pid(), 0);
        const pid_t endedPid = ended->pid();
        ASSERT_TRUE(reader.read(table));
        const Counters machineBefore = machineCounters();
        ASSERT_TRUE(reader.read(table, still));
        ASSERT_NE(byPid(table, endedPid), nullptr);

        ended.reset(); // killed and reaped
        test::Child started({"/bin/sleep", "100"});
        ASSERT_GT(started.pid(), 0);
        ASSERT_TRUE(reader.read(table, still));
        const Counters machineAfter = machineCounters();
        EXPECT_EQ(byPid(table, endedPid), nullptr);
        // One fork (the started child), and one task gone for one come.
        if (machineAfter.forks == machineBefore.forks + 1 && machineAfter.tasks == machineBefore.tasks) {
            ++calmTries;
            EXPECT_EQ(byPid(table, started.pid()), nullptr) << "the listing of before";
        }
        ASSERT_TRUE(reader.read(table, still));
        EXPECT_NE(byPid(table, started.pid()), nullptr) << "listed again";
    }
    if (calmTries == 0)
        GTEST_SKIP() << "other processes started or ended during every try";
}
