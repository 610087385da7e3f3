// What the Processes page does with its selection: the row menu by the shape of the selection, the toolbar's two
// buttons, double-click and the operations the Process menu calls, down to the model's fake actions and the
// page's commands.
#include "support/ProcessesFixture.h"

#include "ui/kit/Keys.h"
#include "ui/table/GridOutlineView.h"

#include <QAction>
#include <QMenu>

using namespace corvint;
using namespace corvint::test;

namespace {

using Entry = MenuEntry;

// Entries compare by position: text, enabled, checked, explanation, shortcut. The ones left out
// keep their defaults, so a bare text stands for an enabled, unchecked entry.
const Entry divider{"---"};
// Taken from the key itself, so the expected menus follow if the shortcut changes.
const QString del = Keys::end().toString();
const QString admin = "Linux only lets an administrator change processes that belong to the system or to other users.";

using ProcessesPageActionsTest = ProcessesFixture;

} // namespace

TEST_F(ProcessesPageActionsTest, RowMenuFollowsTheShapeOfTheSelection)
{
    // The tail that the three single-row menus have in common. The menu for several rows has none
    // of it, since these entries concern one process.
    const std::vector<Entry> details = {
        divider, {"Show in File Manager"}, {"Search Online"}, {"Go to Details"}, {"Properties"}};
    const auto with = [](std::vector<Entry> head, const std::vector<Entry> &tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The cases differ in what the head offers. A member row has no Restart and no Switch To, an
    // accessory app has Restart but no Switch To. With three rows the title carries the count, and
    // the one row of root's is enough to disable Efficiency Mode and Suspend for all three, while
    // ending them stays enabled.
    const struct {
        const char *what;
        QStringList rows;
        std::vector<Entry> expected;
    } cases[] = {
        {"one member row",
         {"app:100/101"},
         with({{"End Task", true, false, "", del}, {"Force Quit"}, divider, {"Efficiency Mode"}, {"Suspend\u2026"}},
              details)},
        {"a regular app",
         {"app:100"},
         with({{"Switch To"},
               {"End Task", true, false, "", del},
               {"Force Quit"},
               {"Restart"},
               divider,
               {"Efficiency Mode"},
               {"Suspend\u2026"}},
              details)},
        {"an accessory app",
         {"app:150"},
         with({{"End Task", true, false, "", del},
               {"Force Quit"},
               {"Restart"},
               divider,
               {"Efficiency Mode"},
               {"Suspend\u2026"}},
              details)},
        {"three rows, one of them root's",
         {"proc:123", "app:150", "proc:500"},
         {{"End 3 Tasks", true, false, "", del},
          divider,
          {"Efficiency Mode", false, false, admin},
          {"Suspend\u2026", false, false, admin}}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMenu> menu = menuFor(c.rows);
        ASSERT_TRUE(menu) << c.what;
        EXPECT_EQ(menuEntries(*menu), c.expected) << c.what;
        // QMenu hides the tooltips of its actions by default, so without this the reason for a
        // disabled entry would not be seen.
        EXPECT_TRUE(menu->toolTipsVisible()) << c.what;
    }

    // Checked and Resume follow the selection when the menu is built.
    model->setEfficientPids({123});
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    // Index 3 in the fixture's snapshot is pid 123.
    s.processes[3].status = ProcStatus::suspended;
    sampler->deliver(s);
    page->pageDidAppear();
    std::unique_ptr<QMenu> menu = menuFor({"proc:123"});
    const std::vector<Entry> got = menuEntries(*menu);
    // Guards the two indexed reads below. End Task, Force Quit and a divider come first, which
    // puts Efficiency Mode at 3 and the suspend entry at 4.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[3], (Entry{"Efficiency Mode", true, true}));
    EXPECT_EQ(got[4], (Entry{"Resume"}));
    // An empty selection gives no menu at all rather than an empty one.
    EXPECT_FALSE(menuFor({}));
}

TEST_F(ProcessesPageActionsTest, MenuEntriesReachTheModelAndTheCommands)
{
    // Effects land in two places: what is done to processes goes to the fake actions' log, what
    // the page asks of the rest of the program goes to ran. Both keep the order of the calls, so
    // the lists below are compared in order.
    choose({"proc:123"}, "Force Quit");
    choose({"same:1:1000:worker"}, "Force Quit");
    EXPECT_EQ(actions->log, (QStringList{"end 123 force", "end 400 force", "end 401 force"}));
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "Force quit worker.") << "one end for the whole group, under its title";

    choose({"app:100"}, "Switch To");
    choose({"app:100/101"}, "Search Online");
    choose({"app:100"}, "Search Online");
    choose({"app:100/102"}, "Show in File Manager");
    choose({"app:100/102"}, "Properties");
    // A search uses the process name: the app row is titled Editor but searches for its leader,
    // editor. Reveal takes the path of the chosen member, pid 102, not that of its app.
    EXPECT_EQ(ran, (QStringList{"switchTo 100", "search editor-helper", "search editor",
                                "reveal /opt/editor/libexec/renderer", "properties 102"}));

    choose({"app:100"}, "Go to Details");
    // The page leaves the pid in the model and switches pages; the details page is expected to
    // find it there.
    EXPECT_EQ(model->pendingDetailsPid, 100);
    EXPECT_EQ(model->page(), Page::details);

    actions->log.clear();
    // The yes has to be queued before the menu entry is chosen, because the answer is taken while
    // the entry runs.
    dialogs->answers = {true};
    choose({"app:100"}, "Force Quit");
    // Force Quit on an app reaches all three of its processes, whereas Restart below names the
    // leader alone.
    EXPECT_EQ(actions->log, (QStringList{"end 100 force", "end 101 force", "end 102 force"}));
    actions->log.clear();
    choose({"app:100"}, "Restart");
    EXPECT_EQ(actions->log, (QStringList{"restart 100"}));
}

TEST_F(ProcessesPageActionsTest, SuspendAndEfficiencyActOnTheWholeSelection)
{
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    s.processes[3].status = ProcStatus::suspended; // pid 123
    sampler->deliver(s);
    page->pageDidAppear();

    // Mixed: everything is suspended, the suspended one again too.
    select({"proc:123", "app:150"});
    // One running process among the selected is enough to make this false, and suspendSelected()
    // then acts on both rows.
    EXPECT_FALSE(page->allSuspended());
    dialogs->answers = {true, true};
    page->suspendSelected();
    EXPECT_EQ(actions->log, (QStringList{"suspend 123", "suspend 150"}));

    // All suspended: the toolbar's second button resumes.
    s.processes[4].status = ProcStatus::suspended; // pid 150
    sampler->deliver(s);
    // The selection isn't made again: it has to survive the rebuild, or the button below would
    // have nothing to resume.
    page->pageDidAppear();
    // The button keeps the id "efficiency" in both roles; its label, icon and action follow the
    // selection.
    ToolbarAction second = toolbar("efficiency");
    EXPECT_TRUE(page->allSuspended());
    EXPECT_EQ(second.label(), std::pair(QString("Resume"), QString("play.circle")));
    EXPECT_FALSE(second.isOn());
    actions->log.clear();
    second.perform();
    EXPECT_EQ(actions->log, (QStringList{"resume 123", "resume 150"}));
    actions->log.clear();
    choose({"proc:123", "app:150"}, "Resume");
    EXPECT_EQ(actions->log, (QStringList{"resume 123", "resume 150"}));

    // Efficiency Mode: one without it turns it on for all; all with it turns it off for all.
    sampler->deliver(desktopSnapshot(1.8e9 + 2));
    page->pageDidAppear();
    // Efficiency is remembered by key, not by pid: pid 123 goes by its program's path and pid 150
    // by its app's name. That is why the set below holds one key of each kind.
    model->setEfficientKeys({"prog:/usr/lib/backupd/backupd"});
    select({"proc:123", "app:150"});
    page->toggleEfficiency();
    EXPECT_EQ(model->efficientKeys(), (std::set<QString>{"prog:/usr/lib/backupd/backupd", "app:Notes"}));
    EXPECT_TRUE(page->allEfficient());
    EXPECT_TRUE(toolbar("efficiency").isOn());
    // Both rows have it now, so the same call takes both keys out. Had one been without it, the
    // call would have added the key that was lacking, as it did above.
    page->toggleEfficiency();
    EXPECT_TRUE(model->efficientKeys().empty());
    EXPECT_FALSE(page->allEfficient());
}

TEST_F(ProcessesPageActionsTest, ToolbarStatesAndSelectionPredicates)
{
    // The actions are fetched once and asked again after every select(), so their callbacks have
    // to read the current selection rather than the one at the time of the fetch.
    ToolbarAction end = toolbar("end");
    ToolbarAction efficiency = toolbar("efficiency");
    EXPECT_EQ(end.tooltip, "Quit the selected app or end the process (Del)");

    // A group row contributes its leader's pid alone: app:100 gives {100}, not its three
    // processes. hasGroup needs exactly one group row, so a member row or two groups give false,
    // while proc:500, a group of one, gives true.
    const struct {
        QStringList rows;
        bool endEnabled;
        bool efficiencyEnabled;
        bool hasGroup;
        std::vector<std::int32_t> pids;
    } cases[] = {
        {{}, false, false, false, {}},
        {{"app:100"}, true, true, true, {100}},
        {{"app:100/101"}, true, true, false, {101}},
        {{"app:100", "proc:123"}, true, true, false, {100, 123}},
        {{"proc:500"}, true, false, true, {500}},
    };
    for (const auto &c : cases) {
        select(c.rows);
        const QString what = c.rows.join(',');
        EXPECT_EQ(end.isEnabled(), c.endEnabled) << what.toStdString();
        EXPECT_EQ(efficiency.isEnabled(), c.efficiencyEnabled) << what.toStdString();
        EXPECT_EQ(page->selectedGroup().has_value(), c.hasGroup) << what.toStdString();
        EXPECT_EQ(page->selectedPids(), c.pids) << what.toStdString();
        EXPECT_EQ(efficiency.label(), std::pair(QString("Efficiency Mode"), QString("leaf")));
        EXPECT_FALSE(efficiency.isOn());
        // The callback itself is tested here, not called: End has none set.
        EXPECT_FALSE(end.isOn) << "End is a push button, never on";
    }
    select({});
    EXPECT_FALSE(page->allSuspended());
    EXPECT_FALSE(page->allEfficient());
    // With nothing selected no process breaks the rule, so allMine() is true, while the two above
    // need at least one row to be true.
    EXPECT_TRUE(page->allMine());

    // The end button ends the selection: an app politely, a member row as one process.
    select({"app:100", "app:100/101"});
    end.perform();
    EXPECT_EQ(actions->log, (QStringList{"quit 100", "end 101 polite"}));
}

TEST_F(ProcessesPageActionsTest, DoubleClickDeleteAndFirstApp)
{
    // Four double-clicks, three commands: the section row does nothing, and the accessory app
    // opens its properties where the regular app is switched to.
    page->doubleClicked(*node("app:100"));
    page->doubleClicked(*node("app:100/101"));
    page->doubleClicked(*node("app:150"));
    page->doubleClicked(*node("section:0"));
    EXPECT_EQ(ran, (QStringList{"switchTo 100", "properties 101", "properties 150"}));

    select({"proc:123"});
    emit grid().deleteRequested();
    EXPECT_EQ(actions->log, (QStringList{"end 123 polite"}));

    int changes = 0;
    page->onStateChange = [&] { ++changes; };
    // With everything open first, the worker group can be seen to close again while the chosen app
    // stays open.
    grid().expandAll(true);
    page->selectFirstApp();
    EXPECT_EQ(grid().selectedIDs(), (QSet<QString>{"app:100"}));
    EXPECT_TRUE(grid().expandedIDs().contains("app:100"));
    EXPECT_FALSE(grid().expandedIDs().contains("same:1:1000:worker"));
    // A lower bound, because how often the page reports a change isn't fixed; that it does so at
    // least once is.
    EXPECT_GE(changes, 1);
}
