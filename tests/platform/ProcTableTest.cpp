#include "platform/ProcTable.h"
#include "proc/ProcFiles.h"
#include "support/FakeProc.h"
#include "support/Processes.h"

#include "support/OpenFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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

} // namespace

// A pass reads statm rather than status while no swap is in use; status still gives the owner. Whichever file a pass
// reads, the footprint is RssAnon + VmSwap, and a kernel thread needs neither file.
TEST(ProcTable, footprintWithAndWithoutSwapInUse)
{
    struct Case {
        const char *what;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> swap; // total, free
        std::uint64_t vmSwapKb;
        bool statm;
    };
    const Case cases[] = {
        {"swap in use", std::pair<std::uint64_t, std::uint64_t>{4096, 1024}, 64, true},
        {"swap in use, no statm", std::pair<std::uint64_t, std::uint64_t>{4096, 1024}, 64, false},
        {"unknown swap", std::nullopt, 64, true},
        {"swap but none in use", std::pair<std::uint64_t, std::uint64_t>{4096, 4096}, 0, true},
        {"no swap at all", std::pair<std::uint64_t, std::uint64_t>{0, 0}, 0, true},
        {"no swap, no statm", std::pair<std::uint64_t, std::uint64_t>{0, 0}, 0, false},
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
            ASSERT_TRUE(reader.read(table));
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
    const auto fresh = freshIo(::getpid());
    ASSERT_TRUE(reader.read(table));
    const auto after = reader.io(::getpid());
    ASSERT_TRUE(after.has_value() && fresh.has_value());
    if (fresh->writeBytes < before->writeBytes + (1 << 20))
        GTEST_SKIP() << "this file system does not count written bytes";
    EXPECT_GE(after->writeBytes, fresh->writeBytes);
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

// The count lists /proc again only when the task counters read before it moved since those read before the last
// listing, or when the counters are unknown, or when /proc hides processes.
TEST(ProcTable, countListsAgainOnlyWhenTheTaskCountersMoved)
{
    using Counters = KernelStats::TaskCounters;
    const auto process = [](std::int32_t pid) {
        test::FakeProcess p;
        p.pid = pid;
        return p;
    };
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidepid" : "every process shown");
        QTemporaryDir dir;
        test::FakeProc proc(dir.path().toStdString());
        if (hidden)
            proc.file("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw,hidepid=invisible\n");
        else
            proc.file("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw,hidepid=0\n");
        for (const std::int32_t pid : {1, 20, 300})
            proc.write(process(pid));
        ProcTable table{FsRoot(dir.path().toStdString())};

        EXPECT_EQ(table.countProcesses(Counters{100, 7}), 3u);
        proc.write(process(301));
        EXPECT_EQ(table.countProcesses(Counters{100, 7}), hidden ? 4u : 3u) << "no task made or released";
        EXPECT_EQ(table.countProcesses(Counters{101, 8}), 4u) << "a fork";
        proc.remove(20);
        EXPECT_EQ(table.countProcesses(Counters{101, 7}), 3u) << "a release";
        proc.write(process(20));
        EXPECT_EQ(table.countProcesses(std::nullopt), 4u) << "counters unknown";
        proc.remove(20);
        EXPECT_EQ(table.countProcesses(Counters{101, 7}), 3u) << "the unknown ones don't stand for the last listing";
    }
}
