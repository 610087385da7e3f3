// The driver's hands on the Processes page: selecting a probe's row, reading its cells, the header's column menu and
// typed keys, on a model with fakes.
#include "support/ProcessesFixture.h"
#include "ui/devtools/DevLimit.h"
#include "ui/devtools/Drive.h"

#include "devtools/DriveOutput.h"
#include "support/FakeTool.h"
#include "support/Processes.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"

#include <QHeaderView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvint;
using namespace corvint::test;

namespace {

// The fixture brings the page, its grid, the window and a model on fakes; the tests rely on its
// process 100, "Editor", leading the group "app:100" with 101 as a member.
class DriveWindowTest : public ProcessesFixture {};

QStringList ids(const std::vector<GridNode::Ptr> &nodes)
{
    QStringList out;
    for (const GridNode::Ptr &node : nodes)
        out << node->id;
    return out;
}

} // namespace

TEST_F(DriveWindowTest, SelectTakesOnlyTheRowOfAGroupThePidLeads)
{
    // "?" means that no row is selected. That differs from the empty text further down, which is a
    // selected row whose cell is blank.
    EXPECT_EQ(Drive::cellText(*page, "status"), "?");
    EXPECT_FALSE(Drive::select(*page, *model, 999)) << "no such process";
    EXPECT_FALSE(Drive::select(*page, *model, 101)) << "a member leads no group";
    EXPECT_TRUE(grid().selectedNodes().empty());

    EXPECT_TRUE(Drive::select(*page, *model, 100));
    EXPECT_EQ(page->selectedPids(), std::vector<std::int32_t>{100});
    ASSERT_TRUE(Drive::selectedNode(*page));
    EXPECT_EQ(Drive::selectedNode(*page)->id, "app:100");
    EXPECT_EQ(Drive::cellText(*page, "name"), "Editor");
    EXPECT_EQ(Drive::cellText(*page, "status"), "");

    // A failed select leaves the selection as it was.
    EXPECT_FALSE(Drive::select(*page, *model, 102));
    EXPECT_EQ(page->selectedPids(), std::vector<std::int32_t>{100});
}

TEST_F(DriveWindowTest, FlattenListsEveryNodeBeforeItsChildren)
{
    // shown() lists the rows on view, so the groups are opened first; flatten() gets just the root
    // nodes and has to find the children itself.
    grid().expandAll(true);
    QStringList expected = shown();
    for (QString &line : expected)
        line = line.trimmed();
    EXPECT_EQ(ids(Drive::flatten(grid().roots())), expected);
    EXPECT_TRUE(Drive::flatten({}).empty());
}

TEST_F(DriveWindowTest, HeaderMenuItemTogglesItsColumn)
{
    int pidColumn = -1;
    for (std::size_t i = 0; i < grid().columns.size(); ++i) {
        if (grid().columns[i].id == "pid")
            pidColumn = int(i);
    }
    // Stops here if the column is missing, because -1 is no valid index for the calls below.
    ASSERT_GE(pidColumn, 0);
    const bool before = grid().outline()->isColumnHidden(pidColumn);
    // The item is found by the column's title "PID", not by its id "pid". Comparing with the state
    // before makes the test independent of whether the column starts hidden, and the second pick
    // puts it back.
    EXPECT_TRUE(Drive::pickColumnItem(grid(), "PID"));
    EXPECT_NE(grid().outline()->isColumnHidden(pidColumn), before);
    EXPECT_TRUE(Drive::pickColumnItem(grid(), "PID"));
    EXPECT_EQ(grid().outline()->isColumnHidden(pidColumn), before);
    EXPECT_FALSE(Drive::pickColumnItem(grid(), "Nothing"));
}

TEST_F(DriveWindowTest, OnlyCtrlBackspaceReachesTheDeleteHandler)
{
    int deletes = 0;
    // In place of the page's own handler, which would end the task.
    QObject::disconnect(&grid(), &GridTableController::deleteRequested, nullptr, nullptr);
    // Connected after the disconnect above, which with a null receiver and slot removes all
    // connections of the signal and would have taken this one too.
    QObject::connect(&grid(), &GridTableController::deleteRequested, [&] { ++deletes; });
    window.show();
    ASSERT_TRUE(Drive::select(*page, *model, 100));
    // typeKey() is given the window rather than the grid, so the outline has to hold the focus for
    // the key to get there.
    grid().outline()->setFocus(Qt::OtherFocusReason);
    Drive::typeKey(&window, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_EQ(deletes, 0);
    Drive::typeKey(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletes, 1);
    // The modifiers must match exactly: Shift on top of Ctrl is another key combination, and the
    // count stays at 1.
    Drive::typeKey(&window, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(deletes, 1);
}

TEST_F(DriveWindowTest, AProbeUnitAlreadyThereStopsTheStartupPartBeforeItWritesOrRunsAnything)
{
    QTemporaryDir config;
    FakeTool tool(QStringLiteral("corvint-launchctl"));
    // The old values are kept because both variables belong to the whole test program and other
    // tests read them later.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldTool = qgetenv("CORVINT_LAUNCHCTL_PROGRAM");
    // Set before the startup part runs, so that its unit folder is the temporary one and its tool
    // is the fake that records each run.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("CORVINT_LAUNCHCTL_PROGRAM", tool.path().toUtf8());
    const QString units = config.filePath("systemd/user");
    ASSERT_TRUE(QDir().mkpath(units));
    // Stands for a unit left by an earlier run. Its content is compared at the end to show that it
    // was neither rewritten nor removed.
    const QString earlier = units + "/com.brackenloft.pellmark.missing.service";
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nExecStart=/bin/true\n");
    }

    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(*model);
    MainWindowController controller(*model, options);
    Drive::Scene scene{*model, controller, *page, QStringLiteral("/nowhere/Pellmark"), 1};
    const int before = Drive::failures();
    {
        Output out;
        Drive::startupAndServices(scene);
        // This one line is the whole output: the part gives up at its first check instead of going
        // on to the next.
        EXPECT_EQ(out.text(), "FAIL probe launch agents not already present \n");
    }
    for (const auto &[name, value] :
         {std::pair{"XDG_CONFIG_HOME", oldConfig}, {"CORVINT_LAUNCHCTL_PROGRAM", oldTool}}) {
        // qgetenv() returns a null array for a variable that wasn't set and an empty one for a
        // variable set to nothing. Testing isNull() keeps the two apart, so an unset variable is
        // removed again and not left behind empty.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // The single failure is the one printed above. No run of the tool and an unchanged folder show
    // that the check comes before the first side effect.
    EXPECT_EQ(Drive::failures(), before + 1);
    EXPECT_TRUE(tool.runs().empty());
    EXPECT_EQ(QDir(units).entryList(QDir::Files), QStringList{"com.brackenloft.pellmark.missing.service"});
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[Service]\nExecStart=/bin/true\n");
}

TEST(DevLimitTest, RefusesWhatIsNoOtherProcessOfTheUser)
{
    corvint::test::Child running({"/bin/sleep", "30"});
    ASSERT_GT(running.pid(), 0);
    // Holds the pid of a child that has already ended, a number that was valid a moment ago.
    pid_t gone = -1;
    {
        corvint::test::Child child({"/bin/sleep", "30"});
        gone = child.pid();
    }
    // Only the pid of another running process of the user passes. To kill(), 0 and negative
    // numbers mean process groups, so they must never get through as if they were single
    // processes.
    EXPECT_TRUE(DevLimit::refusal(1));
    EXPECT_TRUE(DevLimit::refusal(0));
    EXPECT_TRUE(DevLimit::refusal(-5));
    EXPECT_TRUE(DevLimit::refusal(::getpid()));
    EXPECT_TRUE(DevLimit::refusal(gone));
    EXPECT_FALSE(DevLimit::refusal(running.pid()));
    // The pid arrives as text and must be a number as a whole: "12x" may not be read as 12. "1" is
    // a proper number but is refused as above, and both end in code 2.
    EXPECT_EQ(DevLimit::run("12x"), 2);
    EXPECT_EQ(DevLimit::run("1"), 2);
}
