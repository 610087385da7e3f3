// The Processes page offscreen on the real table and a model with fakes: the rows it builds from the model's groups,
// search, when it rebuilds, its cells, summaries and sort keys.
#include "support/AccessibleTable.h"
#include "support/ProcessesFixture.h"

#include "ui/shared/ProcessCells.h"
#include "ui/table/GridOutlineView.h"

#include <QLabel>

using namespace corvint;
using namespace corvint::test;

namespace {

using ProcessesPageTest = ProcessesFixture;

// Two spaces of indent stand for one level. Siblings run by falling processor share, for example
// 4.5%, 4.0% and 1.0% in section 1. A child's id is its group's id, a slash and the pid, and the
// leader gets a child row of its own.
const QStringList fullTree = {"section:0",
                              "  app:100",
                              "    app:100/100",
                              "    app:100/101",
                              "    app:100/102",
                              "section:1",
                              "  proc:123",
                              "  same:1:1000:worker",
                              "    same:1:1000:worker/400",
                              "    same:1:1000:worker/401",
                              "  app:150",
                              "section:2",
                              "  proc:500"};

} // namespace

TEST_F(ProcessesPageTest, RowsFollowTheGroupsWithoutZombieLedOnes)
{
    EXPECT_EQ(shown(), fullTree);
    EXPECT_EQ(cell("section:0", "name").text, "Apps");
    // A section counts its groups, not their processes: section 1 says 3 although it holds four,
    // pids 123, 400, 401 and 150.
    EXPECT_EQ(cell("section:0", "name").suffix, "1");
    EXPECT_EQ(cell("section:1", "name").text, "Background processes");
    EXPECT_EQ(cell("section:1", "name").suffix, "3");
    EXPECT_EQ(cell("section:2", "name").text, "System processes");

    // A group of one has neither child rows nor a count; the count of a group is all of its members.
    EXPECT_EQ(cell("proc:123", "name").suffix, std::nullopt);
    EXPECT_EQ(cell("app:100", "name").suffix, "(3)");
    EXPECT_EQ(cell("same:1:1000:worker", "name").suffix, "(2)");
    // Both workers bear the same name, so the PID is what tells them apart; editor-helper has a
    // name of its own and goes without.
    EXPECT_EQ(cell("same:1:1000:worker/401", "name").secondary, "PID 401");
    EXPECT_EQ(cell("app:100/101", "name").text, "editor-helper");
    EXPECT_EQ(cell("app:100/101", "name").secondary, std::nullopt);

    model->setGroupByType(false);
    drain();
    // Without sections the groups compete directly: 37%, 6.0%, 4.5%, 4.0% and 1.0%. That moves
    // proc:500 from last place to second.
    EXPECT_EQ(shown(),
              (QStringList{"app:100", "  app:100/100", "  app:100/101", "  app:100/102", "proc:500", "proc:123",
                           "same:1:1000:worker", "  same:1:1000:worker/400", "  same:1:1000:worker/401", "app:150"}))
        << "roots by processor share, no sections";
}

TEST_F(ProcessesPageTest, SearchKeepsMatchingRowsAndSaysWhenNothingMatches)
{
    // Case doesn't matter, and space around the query is dropped, so a blank query is no search. A
    // path counts as well as a name: libexec is found in that of pid 102. A pid has to match
    // whole, so 123 finds its process and 12 finds nothing. A match in a member keeps its group as
    // the parent row but not the siblings that don't match.
    const struct {
        const char *query;
        QStringList tree;
    } cases[] = {
        {"EDIT", {"section:0", "  app:100", "    app:100/100", "    app:100/101", "    app:100/102"}},
        {"libexec", {"section:0", "  app:100", "    app:100/102"}},
        {"123", {"section:1", "  proc:123"}},
        {"12", {}},
        {" \t worker\t ",
         {"section:1", "  same:1:1000:worker", "    same:1:1000:worker/400", "    same:1:1000:worker/401"}},
        {"401", {"section:1", "  same:1:1000:worker", "    same:1:1000:worker/401"}},
        {" \t ", fullTree},
    };
    for (const auto &c : cases) {
        clock.advance(std::chrono::seconds(3)); // past the table's hold on its row order
        page->searchChanged(QString::fromUtf8(c.query));
        EXPECT_EQ(shown(), c.tree) << "search [" << c.query << "]";
    }

    page->searchChanged("libexec");
    EXPECT_EQ(cell("app:100", "name").suffix, "(3)") << "the count stays that of all members";

    // The message quotes the query as it was searched for, without the space around it.
    page->searchChanged("  nothing here ");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(grid().emptyLabel()->text(), "No processes match \u201Cnothing here\u201D.");
    clock.advance(std::chrono::seconds(3));
    page->searchChanged("");
    EXPECT_EQ(shown(), fullTree);
    // The message has to go with the search, or it would be left over the next time the table is
    // empty.
    EXPECT_EQ(grid().emptyLabel()->text(), "");
}

TEST_F(ProcessesPageTest, BeforeAnyProcessesTheTableIsEmptyAndSilent)
{
    ModelFixture::model.reset();
    page.reset();
    // The fixture's model has already had its snapshot, so the test needs a new one that gets
    // none. The page is bound to the model it was built with and has to be made anew too.
    makeModel();
    page = std::make_unique<ProcessesPage>(*model);
    page->view()->setParent(&window);
    // Makes the page build its rows now, so that an empty table means there was nothing to show,
    // not that nothing was built. No search is active either, hence no message.
    page->pageDidAppear();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(grid().emptyLabel()->text(), "");
}

TEST_F(ProcessesPageTest, RebuildsOnTicksOnlyWhileShowingAndOnGroupingAtOnce)
{
    Snapshot later = desktopSnapshot(1.8e9 + 1);
    later.processes.erase(later.processes.begin() + 3); // pid 123 ends

    // The window is hidden: ticks change nothing.
    sampler->deliver(later);
    drain();
    // Under a section a group is indented by one level, so the two spaces belong to the text
    // looked for.
    EXPECT_TRUE(shown().contains("  proc:123"));

    // Grouping changes rebuild even so.
    model->setGroupByType(false);
    drain();
    EXPECT_FALSE(shown().contains("section:0"));
    // No indent this time: without sections the groups are roots, and the indented form would be
    // absent whatever happened. The row is gone because the rebuild takes the newest snapshot, the
    // one that arrived while the window was hidden.
    EXPECT_FALSE(shown().contains("proc:123"));
    model->setGroupByType(true);
    drain();

    // Shown again: rebuilt at once, and on every tick after.
    sampler->deliver(desktopSnapshot(1.8e9 + 2));
    drain();
    // Pid 123 is back in the model but not in the table, which still shows the rows from the last
    // grouping change.
    EXPECT_FALSE(shown().contains("  proc:123"));
    // No snapshot is delivered between this and the check, so the row's return can only come from
    // the window being shown.
    model->setWindowState(AppModel::WindowState::visible);
    drain();
    EXPECT_TRUE(shown().contains("  proc:123"));
    sampler->deliver(later);
    drain();
    EXPECT_FALSE(shown().contains("  proc:123"));

    // A page that is not the current one has its view out of the window.
    page->view()->setParent(nullptr);
    sampler->deliver(desktopSnapshot(1.8e9 + 3));
    drain();
    EXPECT_FALSE(shown().contains("  proc:123"));
    page->view()->setParent(&window);
    // The check comes after a new tick, so what is shown here is that ticks count again once the
    // view is back in the window.
    sampler->deliver(desktopSnapshot(1.8e9 + 4));
    drain();
    EXPECT_TRUE(shown().contains("  proc:123"));
}

TEST_F(ProcessesPageTest, MemoryCellsAndSummaries)
{
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    // The product, 419,430,400, still fits an int, as does the 1000 MB total below.
    s.processes[3].memory = 400 * 1024 * 1024; // 40 % of the memory
    sampler->deliver(s);
    page->pageDidAppear();
    const GridCell memory = cell("proc:123", "memory");
    EXPECT_EQ(memory.text, "400.0 MB");
    // The share of 0.4 comes out as a meter of 1.6, four times as much, so the meter isn't limited
    // to 1.
    EXPECT_DOUBLE_EQ(*memory.meter, 1.6);
    EXPECT_TRUE(memory.bold);
    EXPECT_FALSE(cell("app:100/101", "memory").bold);

    // The percentage follows the total and the intensity follows the pressure level, each without
    // regard to the other: 45% goes with 0.0 as well as 1.0. Levels 1 and 2 give no intensity,
    // level 4 the full one. A total of 0 reads 0% instead of dividing by it.
    const struct {
        std::uint64_t total;
        std::int64_t level;
        QString memory;
        double intensity;
    } cases[] = {{1000 * 1024 * 1024, 1, "45%", 0.0},
                 {1000 * 1024 * 1024, 4, "45%", 1.0},
                 {1000 * 1024 * 1024, 2, "45%", 0.0},
                 {0, 4, "0%", 1.0}};
    for (const auto &c : cases) {
        // A new snapshot for each case keeps the previous total and level from carrying over. The
        // last case leaves a total of 0 in the model, and the check after the loop depends on
        // that, so a case added at the end has to keep it.
        Snapshot t = desktopSnapshot(1.8e9 + 2);
        t.system.memory.total = c.total;
        t.system.memory.pressureLevel = c.level;
        sampler->deliver(t);
        page->pageDidAppear();
        const GridSummary got = page->summaries().value("memory");
        EXPECT_EQ(got.value, c.memory) << c.total << " level " << c.level;
        EXPECT_EQ(got.intensity, c.intensity) << c.total << " level " << c.level;
    }
    // Total memory of 0 counts as one byte for the meter.
    EXPECT_GT(*cell("proc:123", "memory").meter, 1e6);

    // Processor and graphics have a full scale, so their intensity is the share itself; the disk
    // and network rates have none and leave it unset. Disk is given in bytes, network in bits.
    const GridSummaries all = page->summaries();
    EXPECT_EQ(all.value("cpu"), (GridSummary{"42%", 0.42}));
    EXPECT_EQ(all.value("disk"), (GridSummary{"2.0 MB/s", std::nullopt}));
    EXPECT_EQ(all.value("network"), (GridSummary{"1.0 Mbps", std::nullopt}));
    EXPECT_EQ(all.value("gpu"), (GridSummary{"25%", 0.25}));
}

TEST_F(ProcessesPageTest, NameCellsShowQuittingPausedEfficiencyAndTheDiskDash)
{
    // The request is kept under the pid of the app's leader, with the time it was made.
    AppModelAccess::quitRequested(*model)[100] = clock.wall();
    model->setEfficientKeys({"prog:/usr/lib/backupd/backupd"});
    // Pausing goes by the id of the group, unlike the line above, which goes by the program's key;
    // both lines mean pid 123.
    model->setEfficiencyPaused({"proc:123"});
    page->pageDidAppear();
    EXPECT_EQ(cell("app:100", "name").secondary, "Quitting\u2026");
    // Checked first because the tooltip depends on it: if the key didn't match the group, the
    // failure below would look like a fault in the pausing. The group is picked by its place in
    // the model's list, so the message names the one that was found.
    ASSERT_TRUE(model->isEfficient(model->groups()[1])) << model->groups()[1].id.toStdString();
    EXPECT_EQ(cell("proc:123", "name").tooltip, "Efficiency Mode, paused while you use it.");
    EXPECT_EQ(cell("proc:500", "name").tooltip, std::nullopt);

    // Not responding wins over the quit request: the user needs to see it.
    Snapshot hung = desktopSnapshot(1.8e9 + 1);
    // Index 0 is pid 100, the leader, whose quit request from above still stands.
    hung.processes[0].status = ProcStatus::notResponding;
    sampler->deliver(hung);
    page->pageDidAppear();
    EXPECT_EQ(cell("app:100", "name").secondary, ProcessCells::status(ProcStatus::notResponding, false).text);

    EXPECT_EQ(cell("proc:500", "disk"), ProcessCells::dash(ProcessCells::Withheld::system))
        << "root's refused counters";
    // A counter that was read and is zero shows as a figure; the dash is kept for one that
    // couldn't be read.
    EXPECT_EQ(cell("proc:123", "disk").text, "0 KB/s");
    EXPECT_EQ(cell("proc:500", "user").text, "root");
    GridCell pid;
    pid.text = "102";
    // Compares the whole cell, so a meter, an icon or bold type would fail it too.
    EXPECT_EQ(cell("app:100/102", "pid"), pid) << "plain text, nothing else";
    EXPECT_EQ(cell("section:0", "cpu").text, "Apps") << "sections show their title whatever the column";
}

TEST_F(ProcessesPageTest, SortKeysWithStatusCodes)
{
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    // Indexes 0, 1 and 2 are pids 100, 101 and 102. A zombie that is a member keeps its row; it is
    // groups led by one that are left out.
    s.processes[0].status = ProcStatus::notResponding;
    s.processes[1].status = ProcStatus::suspended;
    s.processes[2].status = ProcStatus::zombie;
    sampler->deliver(s);
    model->setEfficientPids({123});
    page->pageDidAppear();

    // The status codes put what needs attention first: not responding 0, suspended 1, efficient 2,
    // zombie 3, and 4 for a process with none of these. A group takes its leader's status but the
    // sum of its members' processor shares: 0.30 + 0.05 + 0.02 = 0.37. An unknown column falls
    // back to the row's id, and so does a section.
    const struct {
        const char *id;
        const char *column;
        SortKey key;
    } cases[] = {
        {"app:100", "status", SortKey::text("0")},
        {"app:100/101", "status", SortKey::text("1")},
        {"proc:123", "status", SortKey::text("2")},
        {"app:100/102", "status", SortKey::text("3")},
        {"app:150", "status", SortKey::text("4")},
        {"app:100", "name", SortKey::text("Editor")},
        {"app:100/101", "name", SortKey::text("editor-helper")},
        {"app:100", "pid", SortKey::number(100)},
        {"app:100", "cpu", SortKey::number(0.37)},
        {"app:100/102", "memory", SortKey::number(102.0 * 1024 * 1024)},
        {"proc:500", "user", SortKey::text("root")},
        {"app:100", "nonsense", SortKey::text("app:100")},
        {"section:2", "cpu", SortKey::text("section:2")},
    };
    for (const auto &c : cases) {
        const SortKey got = grid().sortKey(*node(c.id), c.column);
        // Summed shares aren't exact in floating point, so numbers are compared with a tolerance
        // and texts exactly.
        if (c.key.isNumber())
            EXPECT_NEAR(got.asNumber(), c.key.asNumber(), 1e-9) << c.id << " " << c.column;
        else
            EXPECT_EQ(got, c.key) << c.id << " " << c.column;
    }
    EXPECT_EQ(grid().typeSelectText(*node("app:100/101")), "editor-helper");
    // Typing finds a section by the title on screen, although its sort key is its id.
    EXPECT_EQ(grid().typeSelectText(*node("section:1")), "Background processes");
}

TEST_F(ProcessesPageTest, KeptRowsShowTheNewestSampleOfTheirProcess)
{
    // Rows that stay from tick to tick must show their process as the newest tick has it, wherever it went: out of
    // an app, into a group that had one process, listed twice. Each step is one tick: every row as
    // "parent > id name cpu", sorted, and what the selected member row acts on.
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    // Looks the process up anew at each call, because adding or erasing processes can move them in
    // the vector. The pid has to be present, as the result is dereferenced unchecked. With a pid
    // listed twice it gives the first one.
    const auto named = [&](std::int32_t pid) -> ProcSample & {
        return *std::find_if(s.processes.begin(), s.processes.end(), [&](const ProcSample &p) { return p.pid == pid; });
    };
    // The changes add up: each works on the snapshot the step before left behind, so the steps
    // can't be reordered or run alone.
    const struct {
        const char *what;
        std::function<void()> change;
        QStringList rows;
        // Pid 101 has two rows of one id: which one a selection of that id takes is not this test's concern.
        bool twice = false;
    } steps[] = {
        {"first",
         [] {},
         {" > app:100 Editor 37%", " > app:150 Notes 1.0%", " > proc:123 Time Machine backup 4.5%",
          " > proc:500 sysd 6.0%", " > same:1:1000:worker worker 4.0%", "app:100 > app:100/100 editor 30%",
          "app:100 > app:100/101 editor-helper 5.0%", "app:100 > app:100/102 renderer 2.0%",
          "same:1:1000:worker > same:1:1000:worker/400 worker 3.0%",
          "same:1:1000:worker > same:1:1000:worker/401 worker 1.0%"}},
        {"figures and names change",
         [&] {
             // The groups have to follow their members: Editor becomes 30 + 25 + 2 = 57%, and the
             // workers 3 + 9 = 12%.
             named(101).cpu = 0.25;
             named(101).name = "helper-two";
             // The friendly title goes with the old process name, so the row is expected to show
             // the new name as it is.
             named(123).name = "backupd2";
             named(123).cpu = 0.07;
             named(401).cpu = 0.09;
         },
         {" > app:100 Editor 57%", " > app:150 Notes 1.0%", " > proc:123 backupd2 7.0%", " > proc:500 sysd 6.0%",
          " > same:1:1000:worker worker 12%", "app:100 > app:100/100 editor 30%",
          "app:100 > app:100/101 helper-two 25%", "app:100 > app:100/102 renderer 2.0%",
          "same:1:1000:worker > same:1:1000:worker/400 worker 3.0%",
          "same:1:1000:worker > same:1:1000:worker/401 worker 9.0%"}},
        {"pid 102 leaves the app, pid 123 gains a child",
         [&] {
             // The new path lies outside the app and no parent ties the process to it, so it
             // becomes a root and Editor drops to 30 + 25 = 55%.
             named(102) = sample(102, "renderer", "/usr/bin/renderer", 0.08);
             // The first child turns a group of one into a group with rows: its leader now appears
             // both as the root with 7 + 2 = 9% and as a child with its own 7.0%.
             s.processes.push_back(sample(124, "backup-io", "/usr/lib/backupd/io", 0.02, 123, 123));
         },
         {" > app:100 Editor 55%", " > app:150 Notes 1.0%", " > proc:102 renderer 8.0%", " > proc:123 backupd2 9.0%",
          " > proc:500 sysd 6.0%", " > same:1:1000:worker worker 12%", "app:100 > app:100/100 editor 30%",
          "app:100 > app:100/101 helper-two 25%", "proc:123 > proc:123/123 backupd2 7.0%",
          "proc:123 > proc:123/124 backup-io 2.0%", "same:1:1000:worker > same:1:1000:worker/400 worker 3.0%",
          "same:1:1000:worker > same:1:1000:worker/401 worker 9.0%"}},
        {"pid 101 listed twice",
         [&] { s.processes.push_back(sample(101, "helper-three", "/opt/editor/helper3", 0.11, 100)); },
         {" > app:100 Editor 66%", " > app:150 Notes 1.0%", " > proc:102 renderer 8.0%", " > proc:123 backupd2 9.0%",
          " > proc:500 sysd 6.0%", " > same:1:1000:worker worker 12%", "app:100 > app:100/100 editor 30%",
          "app:100 > app:100/101 helper-three 11%", "app:100 > app:100/101 helper-two 25%",
          "proc:123 > proc:123/123 backupd2 7.0%", "proc:123 > proc:123/124 backup-io 2.0%",
          "same:1:1000:worker > same:1:1000:worker/400 worker 3.0%",
          "same:1:1000:worker > same:1:1000:worker/401 worker 9.0%"},
         true},
        {"pid 101 listed once again, pid 124 ends",
         [&] {
             // The second entry for pid 101 was the last one added, so it is at the back. The
             // first entry, helper-two, is the one that stays.
             s.processes.pop_back();
             // With its child gone, pid 123 is a group of one again and has to lose both child
             // rows, its own included.
             std::erase_if(s.processes, [](const ProcSample &p) { return p.pid == 124; });
             named(101).cpu = 0.15;
         },
         {" > app:100 Editor 45%", " > app:150 Notes 1.0%", " > proc:102 renderer 8.0%", " > proc:123 backupd2 7.0%",
          " > proc:500 sysd 6.0%", " > same:1:1000:worker worker 12%", "app:100 > app:100/100 editor 30%",
          "app:100 > app:100/101 helper-two 15%", "same:1:1000:worker > same:1:1000:worker/400 worker 3.0%",
          "same:1:1000:worker > same:1:1000:worker/401 worker 9.0%"}},
    };
    model->setGroupByType(false);
    drain();
    // Places in the table's column order, which cell() takes instead of an id; they have to be
    // changed along with that order.
    const int name = 0;
    const int cpu = 3;
    for (const auto &step : steps) {
        step.change();
        // Makes each snapshot later than the one before.
        s.time += 1;
        sampler->deliver(s);
        page->pageDidAppear();
        // Repeated in each step, since a group can gain its first child rows along the way, as
        // proc:123 does in the third.
        grid().expandAll(true);
        QStringList rows;
        // A std::function because the lambda calls itself, which it can only do through a name it
        // captures. It goes through the nodes, not the visible lines, and asks the table's model
        // for the text.
        const std::function<void(const GridNode::List &, const QString &)> walk = [&](const GridNode::List &nodes,
                                                                                      const QString &parent) {
            for (const GridNode::Ptr &n : nodes) {
                rows << parent + " > " + n->id + " " + grid().model()->cell(n.get(), name).text + " " +
                            grid().model()->cell(n.get(), cpu).text;
                walk(n->children, n->id);
            }
        };
        walk(grid().roots(), "");
        // Sorted so that a change in processor share can't reorder the list; the expected rows are
        // written in this order.
        rows.sort();
        EXPECT_EQ(rows.join(" | ").toStdString(), step.rows.join(" | ").toStdString()) << step.what;
        if (step.twice)
            continue;
        select({"app:100/101"});
        const std::vector<ProcessesPage::Item> items = page->selectedItems();
        ASSERT_EQ(items.size(), 1u) << step.what;
        // Compares the whole sample, not just its pid: a row kept from an earlier tick that still
        // held its old process would show here.
        EXPECT_TRUE(items.front().process() == named(101)) << step.what;
        EXPECT_EQ(page->selectedPids(), std::vector<std::int32_t>{101}) << step.what;
    }
}

TEST_F(ProcessesPageTest, AScreenReaderHearsEveryCellDrawnWhatTellsMembersApartAndTheirMarks)
{
    Snapshot s = desktopSnapshot(1.8e9 + 1);
    s.processes[1].status = ProcStatus::suspended;
    sampler->deliver(s);
    model->setEfficientPids({123});
    page->pageDidAppear();
    grid().expandAll(true);
    // The cells are compared with what is drawn, so the window has to be shown and its events
    // handled before they are read.
    window.show();
    QApplication::processEvents();

    // Does the general comparison itself and hands back what was read, so the exact names below
    // are checked on the same reading.
    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(grid());
    // A spoken name joins the parts in a fixed order: a section's title and count, a member's
    // name, status and PID, a group's title, process name and mark. Pid 101 is heard with its PID
    // although it has a name of its own. Figures are heard as the cell's text, and the withheld
    // disk figure as its dash.
    const struct {
        QString id;
        QString column;
        QString name;
    } cases[] = {
        {"section:0", "name", "Apps 1"},
        {"section:1", "name", "Background processes 3"},
        {"app:100/100", "name", "editor PID 100"},
        {"app:100/101", "name", "editor-helper Suspended PID 101"},
        {"same:1:1000:worker/400", "name", "worker PID 400"},
        {"same:1:1000:worker/401", "name", "worker PID 401"},
        {"proc:123", "name", "Time Machine backup backupd Efficiency Mode"},
        {"app:100", "cpu", cell("app:100", "cpu").text},
        {"app:100", "memory", cell("app:100", "memory").text},
        {"proc:500", "disk", "\u2014"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readName(cells, c.id, c.column), c.name) << c.id.toStdString() << " " << c.column.toStdString();
    for (const ReadCell &c : cells) {
        // Sections are passed over, and so are cells without a node; the name column has its own
        // cases above.
        if (c.column != "name" && c.node && c.node->kind == GridNode::Kind::row) {
            EXPECT_FALSE(c.name.isEmpty())
                << "every figure of a process is heard: " << c.node->id.toStdString() << " " << c.column.toStdString();
        }
    }
}
