/*
 * Compares what is read from /proc about processes with known values, first on a prepared tree,
 * then on trees written by the test, and last on the running system. Calls that are given an
 * FsRoot look below that folder, and without one they use the real /proc. The live tests start
 * children of their own and hold the result against ps, or drop to an unprivileged user to see
 * what is refused. An absent optional means that a figure couldn't be had, which is kept apart
 * from an empty or zero one.
 */
#include "platform/LibProc.h"
#include "platform/ProcTable.h"
#include "proc/ProcFiles.h"
#include "support/FakeProc.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace corvint;

namespace {

const FsRoot fixture(CORVINT_FIXTURES "/proc-table");
// Dates count seconds, so process 120, started 50 s after boot, is expected at 1700000050.
constexpr Date fixtureBoot = 1700000000;

// The pointer leads into the given table, so it holds only while that vector lives and isn't
// changed. A pid that isn't listed gives null.
const LibProc::Kinfo *byPid(const std::vector<LibProc::Kinfo> &table, std::int32_t pid)
{
    for (const auto &k : table)
        if (k.pid == pid)
            return &k;
    return nullptr;
}

// Collects only what the command prints to standard output. A command that can't be started gives
// an empty string and its exit status is dropped, so a caller has to check that the expected
// output is there.
std::string runTool(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        // fread returns 0 at the end of the output or on an error, and either ends the loop. The
        // size is passed on because the buffer isn't terminated.
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace

TEST(LibProc, tableOfAFixtureTree)
{
    const auto table = LibProc::allProcesses(fixture);
    std::vector<std::int32_t> pids;
    for (const auto &k : table)
        pids.push_back(k.pid);
    // 170 has a malformed stat and 171 lost its status: both ended as far as a reader can tell.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{1, 2, 3, 120, 130, 131, 140, 150, 151, 160, 180}));

    struct Row {
        std::int32_t pid, ppid;
        std::uint32_t uid;
        // A command name may contain spaces and parentheses. In stat it is itself enclosed in
        // parentheses, so only the last closing one ends it: "my (odd) name) x" would be cut short
        // at the first, and the fields after it would shift.
        const char *comm;
        std::int32_t stat;
        bool kernelThread;
        std::int32_t nice;
        Date start;
        // Tells a true zero from an unknown one. Process 180 has no usage, so its ticks and
        // threads are 0 without meaning anything, yet its footprint is still filled in.
        bool hasUsage;
        std::uint64_t cpuTicks;
        std::int64_t threads;
        // In bytes, while the rows are written as sums in units of 1024: for process 1 that is
        // (2048 + 16) * 1024 = 2113536. Kernel threads have none.
        std::uint64_t footprint;
    };
    const Row rows[] = {
        {1, 0, 0, "systemd", ProcFiles::stateSleeping, false, 0, fixtureBoot + 0.10, true, 200, 1, (2048 + 16) * 1024},
        {2, 0, 0, "kthreadd", ProcFiles::stateSleeping, true, 0, fixtureBoot + 0.11, true, 3, 1, 0},
        {3, 2, 0, "kworker/0:1-events", ProcFiles::stateSleeping, true, -20, fixtureBoot + 0.12, true, 12, 1, 0},
        {120, 1, 1000, "defunct-child", ProcFiles::stateZombie, false, 0, fixtureBoot + 50, true, 10, 1, 0},
        {130, 1, 0, "sleep", ProcFiles::stateStopped, false, 5, fixtureBoot + 60, true, 2, 1, 100 * 1024},
        {131, 1, 0, "traced", ProcFiles::stateSleeping, false, 0, fixtureBoot + 61, true, 2, 2, 100 * 1024},
        // The effective uid owns the process.
        {140, 1, 1001, "my (odd) name) x", ProcFiles::stateRunnable, false, -5, fixtureBoot + 70, true, 400, 4,
         (512 + 256) * 1024},
        {180, 1, 0, "hidden-usage", ProcFiles::stateSleeping, false, 0, fixtureBoot + 91, false, 0, 0, 64 * 1024},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pid);
        const LibProc::Kinfo *k = byPid(table, r.pid);
        // The checks below go through k, so a missing process has to end the test here.
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->ppid, r.ppid);
        EXPECT_EQ(k->uid, r.uid);
        EXPECT_EQ(k->comm, QString::fromUtf8(r.comm));
        EXPECT_EQ(k->stat, r.stat);
        // The flags word carries other bits as well, so only the kernel thread bit is compared.
        EXPECT_EQ((static_cast<std::uint32_t>(k->flags) & ProcFiles::kernelThreadFlag) != 0, r.kernelThread);
        EXPECT_EQ(k->nice, r.nice);
        // Near 1700000000 neighbouring doubles lie about 0.00000024 apart, so a start time
        // computed from ticks can differ from the literal in the last steps.
        EXPECT_NEAR(k->start, r.start, 1e-6);
        EXPECT_EQ(k->hasUsage, r.hasUsage);
        EXPECT_EQ(k->cpuTicks, r.cpuTicks);
        EXPECT_EQ(k->threads, r.threads);
        EXPECT_EQ(k->footprint, r.footprint);
    }
}

TEST(LibProc, pathsArgumentsAndDescriptorsOfAFixtureTree)
{
    EXPECT_EQ(LibProc::path(1, fixture), "/usr/lib/systemd/systemd");
    // Linux adds " (deleted)" to the link of an executable whose file was replaced, and that
    // ending must not show up in the path.
    EXPECT_EQ(LibProc::path(130, fixture), "/usr/bin/sleep") << "a replaced executable keeps its path";
    EXPECT_EQ(LibProc::path(2, fixture), std::nullopt) << "kernel thread";
    EXPECT_EQ(LibProc::path(140, fixture), std::nullopt) << "unreadable";
    EXPECT_EQ(LibProc::path(4242, fixture), std::nullopt) << "gone";

    EXPECT_EQ(LibProc::arguments(1, fixture), (QStringList{"/sbin/init", "splash"}));
    // The last argument is incomplete in the fixture and is returned as it stands instead of being
    // dropped.
    EXPECT_EQ(LibProc::arguments(140, fixture), (QStringList{"/opt/odd/bin/odd", "--flag", "cut-argum"}));
    EXPECT_EQ(LibProc::arguments(2, fixture), QStringList{}) << "a kernel thread has an empty vector";
    // A process that is gone gives no vector at all, unlike the kernel thread above, whose vector
    // exists and is empty.
    EXPECT_EQ(LibProc::arguments(4242, fixture), std::nullopt);

    EXPECT_EQ(LibProc::openFileCount(1, fixture), 3);
    // A descriptor folder that can't be listed must not pass for a process with no open files, so
    // the answer is absent and not 0.
    EXPECT_EQ(LibProc::openFileCount(140, fixture), std::nullopt);

    EXPECT_EQ(LibProc::allProcesses(FsRoot("/nowhere/at/all")).size(), 0u);
    EXPECT_EQ(LibProc::path(1, FsRoot("/nowhere/at/all")), std::nullopt);
}

TEST(LibProc, responsibleProcesses)
{
    ProcTable reader(fixture);
    std::vector<LibProc::Kinfo> table;
    ASSERT_TRUE(reader.read(table));
    // Each pair is a process and the one that answers for it. Processes outside an application
    // scope answer for themselves, except the kernel thread 3, which goes to kthreadd.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {150, 150}, // the oldest process of its application scope
        {151, 150}, // a later member of the same scope
        {1, 1},     // not in a user's application unit
        {140, 140}, // a login session scope
        {160, 160}, // an app.slice service whose cgroup folder can't be read
        {2, 2},     // kthreadd
        {3, 2},     // a kernel thread
    };
    // The result of byPid is used without a check, so every pid in the cases has to be one that
    // the fixture table lists.
    for (const auto &[pid, responsible] : cases)
        EXPECT_EQ(reader.responsible(*byPid(table, pid), table), responsible) << pid;
}

TEST(LibProc, bootTimeIsReadOncePerRun)
{
    // The boot time is remembered for a root, so this test needs a folder that no other test has
    // read from.
    QTemporaryDir dir;
    test::FakeProc proc(dir.path().toStdString());
    proc.setBootTime(1000);
    test::FakeProcess p;
    // At 100 ticks a second, 250 ticks are 2.5 s, which after a boot at 1000 gives the start time
    // 1002.5.
    p.startTicks = 250;
    proc.write(p);
    const FsRoot root(dir.path().toStdString());
    EXPECT_DOUBLE_EQ(LibProc::allProcesses(root).at(0).start, 1002.5);

    // A stepped wall clock moves the kernel's btime; start times (and every identity built on them) must not move.
    proc.setBootTime(1060);
    EXPECT_EQ(LibProc::bootTime(root), 1000);
    EXPECT_DOUBLE_EQ(LibProc::allProcesses(root).at(0).start, 1002.5);
}

TEST(LibProc, userNames)
{
    EXPECT_EQ(LibProc::userName(0), "root");
    // A number that no account is expected to have. The name then falls back to the number itself,
    // and a second question must get the same answer as the first.
    const std::uint32_t nobodyKnows = 3999999001u;
    EXPECT_EQ(LibProc::userName(nobodyKnows), "3999999001");
    EXPECT_EQ(LibProc::userName(nobodyKnows), "3999999001");
    EXPECT_GE(LibProc::cpuCount(), 1);

    // Below a fixture root, its own user database names the users, whatever accounts this machine has.
    QTemporaryDir dir;
    test::FakeProc proc(dir.path().toStdString());
    // Lines that give no name are the comment, the one starting with +, the one with an empty
    // name, the one without a uid, and those whose uid is negative or beyond 32 bits: 4294967296
    // cut to 32 bits would be 0. Leading zeros are still decimal, so 01002 is 1002, and a line
    // that ends after its uid is enough. The last line has no newline on purpose.
    proc.file("etc/passwd", "wren:x:0:0:Wren:/root:/bin/sh\n"
                            "# a comment:x:1000:\n"
                            "+netuser:x:1000:\n"
                            ":x:1001:1001::/:/bin/sh\n"
                            "short:x\n"
                            "padded:x:01002:1:::\n"
                            "ash:x:1003:1003::/home/ash:/bin/sh\n"
                            "rowan:x:1004\n"
                            "second:x:1003:1::/:/bin/sh\n"
                            "big:x:4294967296:1::/:/bin/sh\n"
                            "signed:x:-1005:1::/:/bin/sh");
    const FsRoot root(dir.path().toStdString());
    // Of the two lines with uid 1003 the first one wins, hence ash. The numbers 1000, 1001 and
    // 1005 occur only in refused lines and come back as digits.
    const std::vector<std::pair<std::uint32_t, QString>> cases = {
        {0, "wren"},   {1000, "1000"},  {1001, "1001"}, {1002, "padded"},
        {1003, "ash"}, {1004, "rowan"}, {1005, "1005"}, {0xffffffffu, "4294967295"},
    };
    for (const auto &[uid, name] : cases)
        EXPECT_EQ(LibProc::userName(uid, root), name) << uid;
    const FsRoot empty(dir.filePath("nothing").toStdString());
    EXPECT_EQ(LibProc::userName(0, empty), "0") << "no user database, no names";
    EXPECT_EQ(LibProc::ticksToNanos(), 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The reader agrees with ps on the test's own children, read from the real /proc.
TEST(LibProc, liveChildrenAgreeWithPs)
{
    test::Child running({"/bin/sleep", "30"});
    test::Child stopped({"/bin/sleep", "31"});
    ASSERT_GT(running.pid(), 0);
    ASSERT_GT(stopped.pid(), 0);
    ASSERT_EQ(::kill(stopped.pid(), SIGSTOP), 0);
    // A signal takes effect some time after kill returns. Without this wait the table could still
    // show the process as sleeping while ps, run later, shows it as stopped.
    ASSERT_TRUE(stopped.waitForState([](char s) { return s == 'T'; }));

    const auto table = LibProc::allProcesses();
    ASSERT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto &a, auto &b) { return a.pid < b.pid; }));
    const Date psStarted = now();
    // The = after each column leaves its heading empty, which makes ps print no heading line, so
    // each line is a process.
    const std::string ps = runTool("ps -o pid=,ppid=,euid=,ni=,nlwp=,stat=,etimes=,comm= -p " +
                                   std::to_string(running.pid()) + "," + std::to_string(stopped.pid()));
    const Date psEnded = now();
    std::istringstream lines(ps);
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::int32_t pid = 0, ppid = 0, nice = 0;
        std::uint32_t uid = 0;
        std::int64_t threads = 0, elapsed = 0;
        std::string stat, comm;
        f >> pid >> ppid >> uid >> nice >> threads >> stat >> elapsed >> comm;
        SCOPED_TRACE(line);
        const LibProc::Kinfo *k = byPid(table, pid);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->ppid, ppid);
        EXPECT_EQ(k->uid, uid);
        EXPECT_EQ(k->nice, nice);
        EXPECT_EQ(k->threads, threads);
        EXPECT_EQ(k->comm.toStdString(), comm);
        // ps may put further letters after the state, so only the first is compared.
        EXPECT_EQ(k->stat == ProcFiles::stateStopped, stat.front() == 'T');
        EXPECT_TRUE(k->hasUsage);
        // ps counts whole seconds on the boot clock, the reader from the kernel's boot time in whole seconds: both
        // round down, so ps's figure lies within 2 s under the reader's elapsed time at the moment ps looked, which
        // was between the two readings of the clock around it however long ps took.
        EXPECT_LE(static_cast<double>(elapsed), psEnded - k->start);
        EXPECT_GT(static_cast<double>(elapsed), psStarted - k->start - 2.0);
        ++seen;
    }
    // If ps printed nothing, the loop would check nothing and the test would pass, so the number
    // of lines is checked too.
    EXPECT_EQ(seen, 2) << ps;

    // The path comes from the resolved executable and the arguments from what was typed, so
    // /bin/sleep shows up as /usr/bin/sleep here. This holds where /bin is a link to /usr/bin.
    EXPECT_EQ(LibProc::path(running.pid()), "/usr/bin/sleep");
    EXPECT_EQ(LibProc::arguments(running.pid()), (QStringList{"/bin/sleep", "30"}));
}

TEST(LibProc, ownDescriptorsAreCounted)
{
    // The test runner holds descriptors of its own, and counting may need one as well, so only the
    // difference between two counts is firm.
    const auto before = LibProc::openFileCount(::getpid());
    ASSERT_TRUE(before.has_value());
    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto after = LibProc::openFileCount(::getpid());
    ::close(a);
    ::close(b);
    EXPECT_EQ(after, *before + 2);
}

// What an unprivileged user may read of root's process differs from what root may: the executable, the storage
// counters and the descriptor list are refused, the table entry and the arguments are not.
TEST(LibProc, anotherUsersProcessRefusesItsPrivateFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    // Taken before the switch of user, because getpid() inside the lambda names the process that
    // runs as nobody.
    const pid_t rootProcess = ::getpid();
    const std::string seen = test::runAsNobody([rootProcess] {
        ProcTable reader;
        std::vector<LibProc::Kinfo> table;
        reader.read(table);
        const LibProc::Kinfo *k = byPid(table, rootProcess);
        const LibProc::Kinfo *self = byPid(table, ::getpid());
        // The findings are gathered in one string, because the lambda runs in another process and
        // only its result comes back to be compared.
        std::string out;
        out += k ? "listed uid=" + std::to_string(k->uid) + " usage=" + std::to_string(k->hasUsage) : "missing";
        out += reader.path(rootProcess) ? " path" : " no-path";
        out += reader.io(rootProcess) ? " io" : " no-io";
        out += reader.openFileCount(rootProcess) ? " fds" : " no-fds";
        out += reader.arguments(rootProcess) ? " args" : " no-args";
        // Shows that the refusals above come from who owns the process: the same reader, as uid
        // 65534, can still read the path and the storage counters of its own process.
        out += self && self->uid == 65534 && reader.path(::getpid()) && reader.io(::getpid()) ? " self-readable"
                                                                                              : " self-refused";
        return out;
    });
    EXPECT_EQ(seen, "listed uid=0 usage=1 no-path no-io no-fds args self-readable");
}
