/*
 * Checks the parsers for the text the kernel gives under /proc: stat, status, io, cmdline, cgroup,
 * statm, schedstat, loadavg and the system-wide figures for boot time and swap. Most tests are
 * tables of literal input and expected fields, so they need no live process. They settle what a
 * damaged text does: some parsers refuse it whole, others keep the part that can be read and mark
 * or zero the rest. Two further tests cover the mapping of state letters and the choice of which
 * cgroup paths count as apps.
 */
#include "proc/ProcFiles.h"

#include <gtest/gtest.h>

using namespace corvint;
using namespace std::string_view_literals;

TEST(ProcFiles, statLines)
{
    // The defaults serve the refused rows, which give just the text and false.
    struct Case {
        std::string_view text;
        bool ok = false;
        std::int32_t pid = 0;
        std::string_view comm = {};
        char state = 0;
        std::int32_t ppid = 0, nice = 0;
        std::uint32_t flags = 0;
        std::uint64_t start = 0;
        bool hasUsage = false;
        std::uint64_t utime = 0, stime = 0;
        std::int64_t threads = 0;
    };
    // Fields are counted from the closing parenthesis of the name. In the first row that gives
    // state S, parent 7, flags 4194560, user and system ticks 15 and 4, nice 0, one thread and
    // start 5000. The start time is the twentieth field after the name, so a row with nineteen is
    // refused.
    const Case cases[] = {
        {"42 (bash) S 7 42 42 34816 42 4194560 900 0 1 0 15 4 0 0 20 0 1 0 5000 8000000 1200 "
         "18446744073709551615\n",
         true, 42, "bash", 'S', 7, 0, 4194560, 5000, true, 15, 4, 1},
        // A name may hold spaces and parentheses; it ends at the last ")".
        {"9 (a) b) (c ) R 1 9 9 0 -1 64 0 0 0 0 100 200 0 0 30 -10 12 0 77", true, 9, "a) b) (c ", 'R', 1, -10, 64, 77,
         true, 100, 200, 12},
        {"3 () I 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 0 -20 1 0 23", true, 3, "", 'I', 2, -20, 69238880, 23, true, 0, 0,
         1},
        // Usage fields that can't be read: still a process, without usage.
        {"5 (x) S 1 5 5 0 -1 0 0 0 0 0 ? 1 0 0 20 0 1 0 88", true, 5, "x", 'S', 1, 0, 0, 88, false, 0, 0, 0},
        // Identity that can't be read: no process.
        {"5 (x) S 1 5 5 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0", false},
        {"5 (x) SS 1 5 5 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 88", false},
        {"x5 (x) S 1 5 5 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 88", false},
        {"5 x) S 1 5 5 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 88", false},
        {"5 (x S 1", false},
        {"", false},
        // As the top stand-in reads them.
        {"9 (a b) S 1 1 1 0 -1 0 0 0 0 0 4 6 0 0 20 0 1 0 77 0\n", true, 9, "a b", 'S', 1, 0, 0, 77, true, 4, 6, 1},
        {"9 ((x)) S 1 1 1 0 -1 0 0 0 0 0 4 6 0 0 20 0 1 0 77 0", true, 9, "(x)", 'S', 1, 0, 0, 77, true, 4, 6, 1},
        {"9 (a) S 1 1 1 0 -1 0 0 0 0 0 x 6 0 0 20 0 1 0 77", true, 9, "a", 'S', 1, 0, 0, 77, false, 0, 0, 0},
        {"9 (a) S 1 1 1 0 -1 0 0 0 0 0 4 6 0 0 20 0 1 0", false}, // cut short
        {"9 (a) SS 1 1 1 0 -1 0 0 0 0 0 4 6 0 0 20 0 1 0 77", false},
        {"9 a) S 1 1 1 0 -1 0 0 0 0 0 4 6 0 0 20 0 1 0 77", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        ProcFiles::Stat s;
        ASSERT_EQ(ProcFiles::parseStat(c.text, s), c.ok);
        // After a refusal the contents of the struct are not part of what is promised here.
        if (!c.ok)
            continue;
        EXPECT_EQ(s.pid, c.pid);
        EXPECT_EQ(s.comm, c.comm);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.ppid, c.ppid);
        EXPECT_EQ(s.nice, c.nice);
        EXPECT_EQ(s.flags, c.flags);
        EXPECT_EQ(s.startTicks, c.start);
        // Usage is all or nothing: with "x" for the user ticks, the readable 6 system ticks and
        // the thread count are expected as 0 too.
        EXPECT_EQ(s.hasUsage, c.hasUsage);
        EXPECT_EQ(s.utimeTicks, c.utime);
        EXPECT_EQ(s.stimeTicks, c.stime);
        EXPECT_EQ(s.threads, c.threads);
    }
}

TEST(ProcFiles, statJobControlFields)
{
    // One struct serves all three parses, so the daemon's line has to replace the shell job's
    // 34817 with 0.
    ProcFiles::Stat s;
    // A shell's foreground job on a terminal, then a daemon without one.
    ASSERT_TRUE(ProcFiles::parseStat("812 (yes) R 790 812 790 34817 812 4194304 0 0 0 0 5 1 0 0 20 0 1 0 900", s));
    EXPECT_EQ(s.processGroup, 812);
    EXPECT_EQ(s.terminal, 34817);
    // The same number as the process group above: this job is the one in the terminal's
    // foreground.
    EXPECT_EQ(s.foregroundGroup, 812);
    ASSERT_TRUE(ProcFiles::parseStat("9 (d) S 1 9 9 0 -1 64 0 0 0 0 1 1 0 0 20 0 1 0 77", s));
    EXPECT_EQ(s.terminal, 0);
    // The kernel writes -1 when there is no terminal, so the field has to be read as signed.
    EXPECT_EQ(s.foregroundGroup, -1);
    // Unreadable job fields leave the process readable, without a terminal.
    ASSERT_TRUE(ProcFiles::parseStat("9 (d) S 1 9 9 x -1 64 0 0 0 0 1 1 0 0 20 0 1 0 77", s));
    EXPECT_EQ(s.terminal, 0);
    // The damaged field stands before the start time, and must not keep the later fields from
    // being read.
    EXPECT_EQ(s.startTicks, 77u);
}

TEST(ProcFiles, stateCodes)
{
    EXPECT_EQ(ProcFiles::stateCode('Z'), ProcFiles::stateZombie);
    EXPECT_EQ(ProcFiles::stateCode('T'), ProcFiles::stateStopped);
    // A tracing stop is not a suspension the user can lift.
    for (const char c : {'t', 'S', 'D', 'I', 'R', 'X', '?'}) {
        EXPECT_NE(ProcFiles::stateCode(c), ProcFiles::stateStopped) << c;
        EXPECT_NE(ProcFiles::stateCode(c), ProcFiles::stateZombie) << c;
    }
}

TEST(ProcFiles, statusTexts)
{
    // Here ok says whether an owner was found; the memory figures are checked on refused rows as
    // well.
    struct Case {
        std::string_view text;
        bool ok = false;
        std::uint32_t uid = 0;
        std::uint64_t anon = 0, swap = 0;
    };
    // The Uid line holds the real, effective, saved and filesystem ids in that order, and the
    // second is taken: "1000 1001" gives 1001. VmRSS and RssFile are present in the first row to
    // show that they don't enter the sum.
    const Case cases[] = {
        {"Name:\tx\nUid:\t1000\t1001\t1001\t1001\nVmRSS:\t  9000 kB\nRssAnon:\t  2048 kB\nRssFile:\t 6000 kB\n"
         "VmSwap:\t   16 kB\nThreads:\t3\n",
         true, 1001, 2048, 16},
        // Kernel threads and zombies have no memory lines.
        {"Name:\tkthreadd\nUid:\t0\t0\t0\t0\nThreads:\t1\n", true, 0, 0, 0},
        // Without an owner the memory is read all the same (the top stand-in needs no owner).
        {"Name:\tx\nRssAnon:\t 5 kB\n", false, 0, 5, 0},
        {"Name:\tx\nUid:\tabc\tdef\t0\t0\nRssAnon:\t 5 kB\nVmSwap:\t 3 kB\n", false, 0, 5, 3},
        {"Name:\tx\nVmSwap:\t 3 kB\nUid:\t7\t8\t8\t8\n", true, 8, 0, 3}, // the owner after the last memory line
        {"Uid:\t1000\n", false},
        {"Uid:\tabc\tdef\t0\t0\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        ProcFiles::Status s;
        // A soft check, so that the figures below are still compared when this one fails.
        EXPECT_EQ(ProcFiles::parseStatus(c.text, s), c.ok);
        EXPECT_EQ(s.uid, c.uid);
        EXPECT_EQ(s.rssAnonKb, c.anon);
        EXPECT_EQ(s.vmSwapKb, c.swap);
        // The kernel's kB are units of 1024 bytes: 2048 and 16 make 2064 kB, or 2113536 bytes.
        EXPECT_EQ(s.memoryBytes(), (c.anon + c.swap) * 1024);
    }
}

TEST(ProcFiles, ioAndBootTime)
{
    ProcFiles::Io io;
    // The key "cancelled_write_bytes" ends in "write_bytes", so keys have to match from the start
    // of the line; otherwise its 0 could replace the real figure. The largest 64-bit value must
    // pass unharmed.
    ASSERT_TRUE(ProcFiles::parseIo("rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: 4096\nwrite_bytes: "
                                   "18446744073709551615\ncancelled_write_bytes: 0\n",
                                   io));
    EXPECT_EQ(io.readBytes, 4096u);
    EXPECT_EQ(io.writeBytes, 18446744073709551615u);
    // The same struct still holds 4096 from the call before, and this text offers 4096 again
    // before it turns out to lack write_bytes. Both have to be gone afterwards.
    EXPECT_FALSE(ProcFiles::parseIo("rchar: 1\nread_bytes: 4096\n", io));
    EXPECT_EQ(io.readBytes, 0u) << "a refused file gives no half figures";
    EXPECT_FALSE(ProcFiles::parseIo("", io));

    EXPECT_EQ(ProcFiles::bootTime("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000);
    EXPECT_EQ(ProcFiles::bootTime("cpu  1 2 3\n"), std::nullopt);
    EXPECT_EQ(ProcFiles::bootTime("btime soon\n"), std::nullopt);
}

TEST(ProcFiles, commandLines)
{
    struct Case {
        std::string_view data;
        std::vector<std::string_view> args;
    };
    // The sv suffix keeps the NUL bytes, where a plain literal would end at the first. The first
    // row is split in two because "\0600" would be read as the octal escape \060, the digit 0,
    // followed by another 0. A NUL ends an argument, so the final one adds no empty argument,
    // while two in a row enclose one.
    const Case cases[] = {
        {"/usr/bin/sleep\0"
         "600\0"sv,
         {"/usr/bin/sleep", "600"}},
        // The data ends inside the last argument: it is kept as cut.
        {"prog\0--name=ha"sv, {"prog", "--name=ha"}},
        {"prog\0\0x\0"sv, {"prog", "", "x"}},
        {""sv, {}},
        {"\xff\xfe\0"sv, {"\xff\xfe"}}, // bytes as they stand; the process table makes text of them
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProcFiles::splitCmdline(c.data), c.args) << c.data;
}

TEST(ProcFiles, executableLinks)
{
    // The kernel adds " (deleted)" to the link once the file is unlinked. The memfd rule needs
    // both that ending and the prefix at the very start, so a file on disk with a similar name
    // keeps its path.
    const struct {
        std::string_view link;
        std::string_view path;
    } cases[] = {
        {"/usr/bin/sleep (deleted)", "/usr/bin/sleep"},
        {"/usr/bin/sleep", "/usr/bin/sleep"},
        {" (deleted)", ""},
        // A program run from memory has no path.
        {"/memfd:sealed-91173221a7ea (deleted)", ""},
        {"/memfd: (deleted)", ""},
        {"/memfd:on-disk", "/memfd:on-disk"},
        {"/usr/bin/memfd:x (deleted)", "/usr/bin/memfd:x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcFiles::executablePath(c.link), c.path) << c.link;
}

TEST(ProcFiles, systemdCgroups)
{
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::string_view, std::string_view>> found;
    };
    // A line is the hierarchy id, its controllers and the path. It is split at the first two
    // colons alone, as the path may hold more, as in "/odd:name.scope". A hierarchy that is
    // neither systemd's nor the unified one is no answer.
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         {{"/sys/fs/cgroup", "/user.slice/user-1000.slice/session-2.scope"}}},
        // Hybrid layout: the named hierarchy is the one systemd keeps its units in.
        {"12:cpu,cpuacct:/\n1:name=systemd:/system.slice/a.service\n0::/system.slice/a.service\n",
         {{"/sys/fs/cgroup/systemd", "/system.slice/a.service"}}},
        {"0::/odd:name.scope\n", {{"/sys/fs/cgroup", "/odd:name.scope"}}},
        {"4:memory:/x\n", std::nullopt},
        {"garbage\n0:/x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto got = ProcFiles::systemdCgroup(c.text);
        // Stops the test on a mismatch, because both sides are dereferenced below.
        ASSERT_EQ(got.has_value(), c.found.has_value());
        if (got) {
            EXPECT_EQ(got->mount, c.found->first);
            EXPECT_EQ(got->path, c.found->second);
        }
    }
}

TEST(ProcFiles, appUnits)
{
    const std::string_view user = "/user.slice/user-1000.slice/user@1000.service";
    // Below the user manager's app.slice everything counts, whatever its name and depth. Elsewhere
    // in the user's slice the name has to start with "app-" and be a scope or a service with an
    // "@" instance, so "app-example.service" is refused. The "\x2d" is systemd's escape for a dash
    // and stays as it is in the path.
    const std::pair<std::string, bool> cases[] = {
        {std::string(user) + "/app.slice/app-org.example.Editor-4242.scope", true},
        {std::string(user) + "/app.slice/app-example\\x2dterm@4f2.service", true},
        {std::string(user) + "/app.slice/dbus.service", true},
        {std::string(user) + "/app.slice/app-org.example.Term.slice/vte-spawn-1.scope", true},
        {std::string(user) + "/app.slice/app-x.scope/inner", true},
        {"/user.slice/user-1000.slice/app-example-1.scope", true},
        {"/user.slice/user-1000.slice/app-example@1.service", true},
        {"/user.slice/user-1000.slice/app-example.service", false},
        {std::string(user) + "/init.scope", false},
        {std::string(user) + "/session.slice/org.example.Shell@x11.service", false},
        {"/user.slice/user-1000.slice/session-2.scope", false},
        {"/system.slice/ssh.service", false},
        {"/app.slice", false},
        {"/", false},
        {"", false},
    };
    for (const auto &[path, app] : cases)
        EXPECT_EQ(ProcFiles::isAppUnit(path), app) << path;
}

TEST(ProcFiles, statmAndSwapInUse)
{
    struct StatmCase {
        std::string_view text;
        bool ok;
        std::uint64_t resident = 0, shared = 0;
    };
    // The second and third fields are the resident and shared pages. The first row gives 1034 -
    // 842 = 192 pages, or 786432 bytes at 4096 each.
    const StatmCase statms[] = {
        {"2791 1034 842 12 0 246 0\n", true, 1034, 842},
        {"0 0 0 0 0 0 0\n", true, 0, 0}, // a kernel thread or a zombie
        {"2791 1034", false},
        {"2791 x 842 12 0 246 0\n", false},
        {"", false},
    };
    for (const StatmCase &c : statms) {
        SCOPED_TRACE(std::string(c.text));
        ProcFiles::Statm s;
        ASSERT_EQ(ProcFiles::parseStatm(c.text, s), c.ok);
        // On refused rows these expect 0, also for the shared count that could be read after the
        // "x".
        EXPECT_EQ(s.residentPages, c.resident);
        EXPECT_EQ(s.sharedPages, c.shared);
        EXPECT_EQ(s.anonymousBytes(4096), (c.resident - c.shared) * 4096);
    }
    // The counts are unsigned, so a plain 10 - 12 would wrap round to a huge figure.
    EXPECT_EQ((ProcFiles::Statm{10, 12}.anonymousBytes(4096)), 0u) << "never below none";

    EXPECT_EQ(ProcFiles::swapUsedKb("MemTotal: 9 kB\nSwapCached: 0 kB\nSwapTotal: 4096 kB\nSwapFree: 1024 kB\n"),
              3072u);
    EXPECT_EQ(ProcFiles::swapUsedKb("SwapTotal:       0 kB\nSwapFree:        0 kB\n"), 0u);
    EXPECT_EQ(ProcFiles::swapUsedKb("SwapTotal: 100 kB\nSwapFree: 200 kB\n"), 0u) << "never below none";
    // With one of the two lines missing there is no answer, which keeps "unknown" apart from "no
    // swap in use".
    EXPECT_EQ(ProcFiles::swapUsedKb("MemTotal: 9 kB\nSwapTotal: 100 kB\n"), std::nullopt);
    EXPECT_EQ(ProcFiles::swapUsedKb("SwapTotal: many kB\nSwapFree: 0 kB\n"), std::nullopt);
}

TEST(ProcFiles, schedstatAndLoadAverage)
{
    // The third field is the count; a zero there is an answer, a missing one is not.
    const std::pair<std::string_view, std::optional<std::uint64_t>> runs[] = {
        {"1234 567 89\n", 89}, {"1 1 0", 0}, {"1 1\n", std::nullopt}, {"1 1 x\n", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[text, count] : runs)
        EXPECT_EQ(ProcFiles::schedstatRuns(text), count) << text;

    const auto load = ProcFiles::loadAverage("0.52 0.48 0.40 1/300 12345\n");
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->one, 0.52);
    EXPECT_DOUBLE_EQ(load->five, 0.48);
    EXPECT_DOUBLE_EQ(load->fifteen, 0.40);
    EXPECT_TRUE(ProcFiles::loadAverage("1.0 2.0 3.0\n")) << "the figures after the averages are not needed";
    // All three averages have to stand on the first line.
    EXPECT_FALSE(ProcFiles::loadAverage("1.0 2.0\n3.0\n"));
    EXPECT_FALSE(ProcFiles::loadAverage("1.0 two 3.0 1/1 1\n"));
    EXPECT_FALSE(ProcFiles::loadAverage("nan inf 0.30\n"));
    EXPECT_FALSE(ProcFiles::loadAverage(""));
}
