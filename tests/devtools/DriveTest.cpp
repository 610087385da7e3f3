/*
 * Tests the driver's helpers one by one: waiting with a deadline, reading process states, killing
 * adopted probes, printing check results, running commands and picking menu items. The process
 * tests start real children and wait for the state they need, because a signal may take effect
 * only after kill() has returned. Drive keeps its failure count, output stream and fact source
 * outside any object, so a test compares the count with an earlier reading and puts the other two
 * back.
 */
#include "ui/devtools/Drive.h"
#include "core/ProcessGroup.h"
#include "devtools/DriveOutput.h"
#include "platform/SettingsStore.h"
#include "support/Processes.h"
#include "support/RunQueue.h"
#include "support/TestTableSource.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvint;
using corvint::test::Child;
using corvint::test::Output;

namespace {

ProcSample sample(std::int32_t pid, std::int32_t ppid, const QString &name)
{
    ProcSample s;
    s.pid = pid;
    s.ppid = ppid;
    s.name = name;
    return s;
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

TEST(DriveTest, WaitUntilTestsOnceMoreAfterTheDeadline)
{
    int calls = 0;
    const double start = nowSeconds();
    const auto waited = test::waitedForProcessor();
    EXPECT_TRUE(Drive::waitUntil(5, [&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 1);
    // At once, but for what a busy machine made the thread wait for a processor.
    EXPECT_LT(nowSeconds() - start, 1 + double((test::waitedForProcessor() - waited).count()) / 1000);

    // True only once the deadline has passed: the last evaluation sees it.
    const double deadline = nowSeconds() + 0.3;
    calls = 0;
    double first = 0;
    EXPECT_TRUE(Drive::waitUntil(0.3, [&] {
        if (++calls == 1)
            first = nowSeconds();
        return nowSeconds() >= deadline;
    }));
    // Evaluated before the deadline too, unless a busy machine held the thread up until then.
    if (first < deadline) {
        EXPECT_GE(calls, 2);
    }

    const double before = nowSeconds();
    EXPECT_FALSE(Drive::waitUntil(0.25, [] { return false; }));
    // nowSeconds() reads the wall clock in whole milliseconds, so the limit lies 10 ms below the
    // 0.25 s asked for.
    EXPECT_GE(nowSeconds() - before, 0.24);
}

TEST(DriveTest, AliveAndStoppedFollowTheProcessState)
{
    Child running({"/bin/sleep", "30"});
    Child halted({"/bin/sleep", "30"});
    Child zombie({"/bin/sleep", "30"});
    ASSERT_GT(running.pid(), 0);
    ASSERT_GT(halted.pid(), 0);
    ASSERT_GT(zombie.pid(), 0);
    ::kill(halted.pid(), SIGSTOP);
    ASSERT_TRUE(halted.waitForState([](char s) { return s == 'T'; }));
    ::kill(zombie.pid(), SIGKILL);
    ASSERT_TRUE(zombie.waitForState([](char s) { return s == 'Z'; }));
    // The inner Child is gone at the end of its block and its process with it, which leaves a pid
    // that names no process.
    pid_t reaped = -1;
    {
        Child gone({"/bin/sleep", "30"});
        reaped = gone.pid();
    }

    // A stopped process still counts as alive, a zombie doesn't. The zombie keeps its pid until
    // its parent collects it, and kill(pid, 0) would still succeed, so the answer has to come from
    // the process state.
    struct Case {
        const char *name;
        pid_t pid;
        bool alive;
        bool stopped;
    };
    for (const Case &c : {Case{"running", running.pid(), true, false}, Case{"stopped", halted.pid(), true, true},
                          Case{"zombie", zombie.pid(), false, false}, Case{"reaped", reaped, false, false}}) {
        EXPECT_EQ(Drive::alive(c.pid), c.alive) << c.name;
        EXPECT_EQ(Drive::stopped(c.pid), c.stopped) << c.name;
    }
    ::kill(halted.pid(), SIGCONT);
}

TEST(DriveTest, CleanUpKillsOnlyOurProbesThatAreStillThemselves)
{
    Child helper({"/bin/sleep", "30"});
    Child reused({"/bin/sleep", "30"});
    Child other({"/usr/bin/tail", "-f", "/dev/null"});
    // Adopted and then ended before the clean-up, so cleanUp() also meets a pid that has no
    // process any more.
    pid_t gonePid = -1;
    {
        Child gone({"/bin/sleep", "30"});
        gonePid = gone.pid();
        // Waiting for the sleeping state lets the child get to its own program first; just after
        // the fork it would still look like the test itself.
        ASSERT_TRUE(gone.waitForState([](char s) { return s == 'S'; }));
        ASSERT_TRUE(Drive::adopt(gonePid));
    }
    for (const Child *child : {&helper, &reused, &other}) {
        ASSERT_TRUE(child->waitForState([](char s) { return s == 'S'; }));
        ASSERT_TRUE(Drive::adopt(child->pid()));
    }
    // The facts say that `reused` now started later: its pid names another process.
    const pid_t reusedPid = reused.pid();
    // Installed after the adoptions, so the start time noted for `reused` is the real one and the
    // one seen during the clean-up is 60 later. The other pids get their true facts.
    Drive::setFactSource([reusedPid](std::int32_t pid) {
        std::optional<Drive::ProcFact> fact = Drive::readFacts(pid);
        if (fact && pid == reusedPid)
            fact->start += 60;
        return fact;
    });
    Drive::cleanUp();
    // An empty function takes the replacement out again; otherwise later tests would read altered
    // facts.
    Drive::setFactSource({});

    // Killed but not yet collected by this test, its parent, hence a zombie. `other` was adopted
    // as well, but it runs tail rather than sleep and has to survive.
    EXPECT_TRUE(helper.waitForState([](char s) { return s == 'Z'; }));
    EXPECT_EQ(reused.state(), 'S');
    EXPECT_EQ(other.state(), 'S');
}

TEST(DriveTest, HelperPidsAreTheLeadersOwnSleepChildren)
{
    const ProcSample leader = sample(100, 1, "Pellmark");
    // Only 101 and 104 qualify: 102 has another parent, the name of 103 merely begins with
    // "sleep", and the last row has the leader's own pid.
    const ProcessGroup group("app:100", ProcessSection::apps, "Pellmark", leader,
                             {leader, sample(101, 100, "sleep"), sample(102, 55, "sleep"), sample(103, 100, "sleeper"),
                              sample(104, 100, "sleep"), sample(100, 1, "sleep")});
    EXPECT_EQ(Drive::helperPids(group), (std::vector<std::int32_t>{101, 104}));
    // A leader that is itself called sleep is not its own helper.
    const ProcessGroup alone("app:7", ProcessSection::apps, "Pellmark", sample(7, 1, "sleep"), {sample(7, 1, "sleep")});
    EXPECT_TRUE(Drive::helperPids(alone).empty());
}

TEST(DriveTest, CheckLinesEndInOneBlankAndCountFailures)
{
    Output out;
    const int before = Drive::failures();
    bool detailMade = false;
    // The detail is a callable that runs only when the check fails, so it must not do anything the
    // rest of the run depends on.
    Drive::check("first", true, [&] {
        detailMade = true;
        return QString("never");
    });
    Drive::check("second", false);
    Drive::check("third", false, [] { return QString("was 3"); });
    EXPECT_FALSE(detailMade);
    EXPECT_EQ(out.text(), "PASS first \nFAIL second \nFAIL third was 3\n");
    // The second and third checks failed. The count goes on through the whole test program, so
    // only the difference can be compared.
    EXPECT_EQ(Drive::failures(), before + 2);
    EXPECT_EQ(Drive::listText(std::vector<std::int32_t>{}), "[]");
    EXPECT_EQ(Drive::listText(std::vector<std::int32_t>{1, 22}), "[1, 22]");
    EXPECT_EQ(Drive::listText(QStringList{"A", "B"}), "[\"A\", \"B\"]");
}

TEST(DriveTest, RunMergesOutputAndACommandThatCantStartReadsEmpty)
{
    // Both streams come back as one text, in the order written. The empty result for a tool that
    // can't start looks the same as that of a command that prints nothing.
    EXPECT_EQ(Drive::run("/bin/sh", {"-c", "echo out; echo err >&2"}), "out\nerr\n");
    EXPECT_EQ(Drive::run("/nonexistent/tool", {}), "");
}

TEST(DriveDeathTest, AnEmptySelectionAborts)
{
    // This style runs the test program anew for the aborting part instead of only forking, which
    // matters when the process may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so sending the output to stderr, where the pattern
    // is matched, leaves this process's stream alone. The brackets are escaped because the pattern
    // is a regular expression.
    EXPECT_EXIT(
        {
            Drive::setOutput(stderr);
            Drive::guardSelection({}, {});
        },
        testing::ExitedWithCode(3), "ABORT: selection \\[\\] \\(members \\[\\]\\) isn't the probe's");
}

TEST(DriveTest, MenuPickTriggersOnlyAnEnabledItem)
{
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath("s.json"));
    test::TestTableSource source;
    GridTableController grid("t", false, false, {GridColumn{"name", "Name"}}, "name", true, settings);
    grid.setSource(&source);
    int quit = 0;
    int forced = 0;
    // Builds a new menu for each request. The first title carries a mnemonic mark and a shortcut
    // after a tab, and it still has to be found and listed as plain "Quit".
    source.menus = [&](const GridNode::List &) {
        auto menu = std::make_unique<QMenu>();
        QObject::connect(menu->addAction("&Quit\tCtrl+Q"), &QAction::triggered, [&] { ++quit; });
        menu->addSeparator();
        QAction *force = menu->addAction("Force Quit");
        force->setEnabled(false);
        QObject::connect(force, &QAction::triggered, [&] { ++forced; });
        return menu;
    };
    grid.view();
    grid.update({GridNode::make("a", GridNode::Kind::row)});

    Output out;
    EXPECT_FALSE(Drive::menuPick(grid, "Quit")) << "no row is selected";
    grid.select("a");
    EXPECT_TRUE(Drive::menuPick(grid, "Quit"));
    EXPECT_EQ(quit, 1);
    EXPECT_FALSE(Drive::menuPick(grid, "Force Quit"));
    EXPECT_FALSE(Drive::menuPick(grid, "Restart"));
    EXPECT_EQ(forced, 0);
    // Two lines for four picks: the disabled and the unknown item print what the menu has, while
    // the pick without a row and the successful one print nothing. The separator isn't listed.
    EXPECT_EQ(out.text(), "  menu has: [\"Quit\", \"Force Quit\"]\n  menu has: [\"Quit\", \"Force Quit\"]\n");
}
