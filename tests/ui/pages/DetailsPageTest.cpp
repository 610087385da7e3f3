// The All Processes page offscreen on the real table and a model with fakes: one row per process, its cells and sort
// keys, search, and the one-shot selection another page asks for.
#include "support/AccessibleTable.h"
#include "support/DetailsFixture.h"

#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "ui/pages/AppHistoryPage.h"
#include "ui/shared/ProcessCells.h"
#include "ui/shared/ProcessTexts.h"
#include "ui/shell/CorvintAppDelegate.h"

#include <QHeaderView>
#include <QLabel>

using namespace corvint;
using namespace corvint::test;

namespace {

using DetailsPageTest = DetailsFixture;

// Works on its own copy, so the caller's list keeps its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The pids of the fixture's snapshot, for searches that hide nothing.
const QStringList everyPid = {"200", "201", "202", "203", "300", "412", "4123"};

} // namespace

TEST_F(DetailsPageTest, OneFlatRowPerProcessSortedByName)
{
    // Case plays no part in the order: Safari comes after rootd and before WindowServer, where a
    // plain comparison of characters would put both capitals first.
    EXPECT_EQ(shown(), (QStringList{"412", "4123", "201", "200", "300", "203", "202"}))
        << "alpha, beta, delta, gamma412, rootd, Safari, WindowServer";
    for (const GridNode::Ptr &row : grid().roots())
        EXPECT_TRUE(row->children.empty());
    EXPECT_EQ(grid().tableID, "details");
    EXPECT_FALSE(grid().showsMeters);
    EXPECT_FALSE(grid().showsSummaries);

    // Columns keep their declared order, so this also fixes how they are arranged before the user
    // changes anything.
    QStringList visible;
    for (const GridColumn &c : DetailsPage::columns())
        if (!c.hiddenByDefault)
            visible << c.id;
    EXPECT_EQ(visible, (QStringList{"name", "pid", "status", "user", "cpu", "memory", "disk", "arch", "about"}));
    // Nine of the seventeen are visible at first; the other eight start hidden.
    EXPECT_EQ(DetailsPage::columns().size(), 17u);

    // Checks that the application's own page factory builds the real pages for these two
    // identifiers.
    const PageContainer::PageFactory pages = CorvintAppDelegate::standardPages(*model);
    EXPECT_TRUE(dynamic_cast<DetailsPage *>(pages(Page::details).get()));
    EXPECT_TRUE(dynamic_cast<AppHistoryPage *>(pages(Page::appHistory).get()));
}

TEST_F(DetailsPageTest, ProcessesOfOneNameComeInPidOrderBothWays)
{
    // Fresh pids each time, so no row keeps a place from before.
    const struct {
        // Pids compare as numbers, so 413 comes before 3623 and 11457 comes late, where text order
        // would put 11457 first. Descending order turns the names round, with zsh ahead of bash,
        // but processes of one name still run from the lowest pid up.
        Qt::SortOrder order;
        std::vector<std::int32_t> pids;
        QStringList shown;
    } cases[] = {
        {Qt::AscendingOrder, {11457, 3623, 413, 98765, 3624}, {"413", "3623", "3624", "11457", "98765", "500"}},
        {Qt::DescendingOrder, {21457, 4623, 513, 88765, 4624}, {"500", "513", "4623", "4624", "21457", "88765"}},
    };
    for (const auto &c : cases) {
        std::vector<ProcSample> processes;
        for (const std::int32_t pid : c.pids)
            processes.push_back(sample(pid, "bash", "/usr/bin/bash", 0.0));
        processes.push_back(sample(500, "zsh", "/usr/bin/zsh", 0.0));
        // Column 0 is the name. Setting the header's indicator is how a click on the header would
        // sort.
        grid().outline()->header()->setSortIndicator(0, c.order);
        clock.advance(std::chrono::seconds(3)); // past the table's hold on its row order
        sampler->deliver(Snapshot(1.8e9, 1.0, std::move(processes), {}, SystemStats()));
        page->pageDidAppear();
        EXPECT_EQ(shown(), c.shown);
    }
}

TEST_F(DetailsPageTest, PriorityWords)
{
    // The values sit on both sides of each boundary: -11 and -10, -1 and 0, 0 and 1, 5 and 6. The
    // two ends of the nice range are included too.
    const struct {
        std::int32_t nice;
        const char *word;
    } cases[] = {{-20, "High"},        {-11, "High"}, {-10, "Above normal"},
                 {-1, "Above normal"}, {0, "Normal"}, {1, "Below normal"},
                 {5, "Below normal"},  {6, "Low"},    {19, "Low"}};
    for (const auto &c : cases)
        EXPECT_EQ(DetailsPage::priorityWord(c.nice), c.word) << c.nice;

    EXPECT_EQ(cell("412", "nice").text, "High");
    EXPECT_EQ(cell("412", "nice").textColor, CellColor::secondaryLabel());
    // The column shows a word but sorts by the nice value behind it, so processes that share a
    // word still order by their real priority.
    EXPECT_EQ(key("4123", "nice"), SortKey::number(-10));
}

TEST_F(DetailsPageTest, CellsShowEachFlag)
{
    const std::optional<CellColor> secondary = CellColor::secondaryLabel();
    // Read from the same lookup the page uses, so rewording the description doesn't break the
    // test.
    const QString described = FriendlyNames::lookup("WindowServer")->about;
    // An empty colour or tooltip means the cell must have none, not that the check is skipped. An
    // unknown column yields an empty cell, and a missing thread count a blank one rather than a
    // zero.
    const struct {
        const char *pid;
        const char *column;
        QString text;
        std::optional<CellColor> color;
        std::optional<QString> tooltip;
    } cases[] = {
        {"412", "pid", "412", {}, {}},
        {"412", "ppid", "1", {}, {}},
        {"412", "threads", "4", {}, {}},
        {"4123", "threads", "", {}, {}},
        {"412", "cputime", Format::cpuTime(60), {}, {}},
        {"412", "user", "me", {}, {}},
        {"300", "user", "root", secondary, {}},
        {"412", "arch", ProcessTexts::hostArchitecture(), secondary, {}},
        {"412", "path", "/usr/bin/alpha", secondary, QString("/usr/bin/alpha")},
        {"300", "path", "", secondary, {}},
        {"202", "about", described, secondary, described},
        {"203", "about", "Safari", secondary, QString("Safari")},
        {"412", "about", "", secondary, {}},
        {"412", "memory", Format::bytes(412ull << 20), {}, {}},
        {"412", "nosuch", "", {}, {}},
    };
    for (const auto &c : cases) {
        const GridCell got = cell(c.pid, c.column);
        EXPECT_EQ(got.text, c.text) << c.pid << " " << c.column;
        EXPECT_EQ(got.textColor, c.color) << c.pid << " " << c.column;
        EXPECT_EQ(got.tooltip, c.tooltip) << c.pid << " " << c.column;
    }

    // Withheld usage: the dash in CPU time, the seconds still sort; the dash in Disk only for unreadable counters.
    EXPECT_EQ(cell("201", "cputime"), ProcessCells::dash());
    // Hiding the figure doesn't take it out of the sort: the row keeps its place by its 3600
    // seconds.
    EXPECT_EQ(key("201", "cputime"), SortKey::number(3600));
    EXPECT_EQ(cell("201", "disk").text, "0 KB/s");
    EXPECT_EQ(cell("300", "disk"), ProcessCells::dash(ProcessCells::Withheld::system)) << "root's daemon";
    // The unknown count that the cell leaves blank sorts as zero.
    EXPECT_EQ(key("4123", "threads"), SortKey::number(0));

    // The memory bar fills at a quarter of the memory and turns bold at 15 %.
    EXPECT_DOUBLE_EQ(*cell("412", "memory").meter, 412.0 / 250.0);
    EXPECT_TRUE(cell("412", "memory").bold);
    EXPECT_FALSE(cell("200", "memory").bold);

    const GridCell safariName = cell("203", "name");
    EXPECT_EQ(safariName.text, "Safari");
    // The hang is told in the name cell itself, as second text in the critical colour, and so
    // stays visible when the status column is hidden.
    EXPECT_EQ(safariName.secondary, "Not responding");
    EXPECT_EQ(safariName.secondaryColor, CellColor::critical());
    const GridCell described2 = cell("202", "name");
    EXPECT_EQ(described2.text, "WindowServer") << "the process name, not its title";
    EXPECT_EQ(described2.tooltip, described);
    EXPECT_EQ(described2.secondary, std::nullopt);
}

TEST_F(DetailsPageTest, SortKeysOfTextColumns)
{
    // Comes before the keys are read, because the status key of 412 depends on it.
    model->setEfficientPids({412});
    // The letters rank the statuses whatever their words are: not responding, then Efficiency
    // Mode, then plain running. The tilde follows ASCII letters and digits, which puts rows
    // without a path or description at the end of an ascending sort. A null key stands for the
    // looked-up description.
    const struct {
        const char *pid;
        const char *column;
        const char *key;
    } cases[] = {
        {"203", "status", "a"},                              // not responding
        {"412", "status", "b"},                              // in Efficiency Mode
        {"200", "status", "c"},   {"202", "about", nullptr}, // the description itself
        {"203", "about", "~"},                               // the cell shows a bundle name, yet it sorts last
        {"412", "about", "~"},    {"300", "path", "~"},      {"412", "path", "/usr/bin/alpha"},
        {"412", "name", "alpha"}, {"300", "user", "root"},
    };
    for (const auto &c : cases) {
        const QString expected = c.key ? QString(c.key) : FriendlyNames::lookup("WindowServer")->about;
        EXPECT_EQ(key(c.pid, c.column), SortKey::text(expected)) << c.pid << " " << c.column;
    }
    EXPECT_EQ(key("412", "arch"), SortKey::text(cell("412", "arch").text));
    // An unknown column falls back to the row's id, so the sort still has a key.
    EXPECT_EQ(key("412", "nosuch"), SortKey::text("412"));
    EXPECT_EQ(cell("412", "status"), ProcessCells::status(ProcStatus::running, true));

    // A node that carries no process sorts by its id and shows nothing.
    const GridNode::Ptr bare = GridNode::make("x", GridNode::Kind::row);
    EXPECT_EQ(grid().sortKey(*bare, "cpu"), SortKey::text("x"));
    EXPECT_EQ(grid().cell(*bare, "name"), GridCell());
}

TEST_F(DetailsPageTest, SearchMatchesNamesTitlesPathsAndTheWholePid)
{
    // Names, titles and paths match on any part and without regard to case, but a pid has to match
    // as a whole. Surrounding blanks are dropped first, so a query of blanks alone filters
    // nothing.
    const struct {
        const char *query;
        QStringList pids;
    } cases[] = {
        {"412", {"200", "201", "412"}}, // gamma412 by name, /opt/412 by path, pid 412; not pid 4123
        {"4123", {"4123"}},
        {"ALPHA", {"412"}},
        {"window server", {"202"}}, // the title only
        {"  \t beta \t", {"4123"}},
        {" \t ", everyPid},
        {"", everyPid},
    };
    for (const auto &c : cases) {
        clock.advance(std::chrono::seconds(3)); // past the table's hold on its row order
        page->searchChanged(QString::fromUtf8(c.query));
        // Both sides are sorted because only the set of matches matters here, not the order of the
        // rows.
        EXPECT_EQ(sorted(shown()), sorted(c.pids)) << "search [" << c.query << "]";
    }
    // The message and the stored query both carry the trimmed text.
    page->searchChanged(" zzz ");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(grid().emptyLabel()->text(), "No processes match \u201Czzz\u201D.");
    EXPECT_EQ(page->query(), "zzz");
}

TEST_F(DetailsPageTest, BeforeAnyProcessesTheTableIsEmptyAndSilent)
{
    // The page refers to the model, so it has to go before the model is replaced.
    page.reset();
    ModelFixture::model.reset();
    makeModel();
    // Built on a model that hasn't received a snapshot yet.
    page = std::make_unique<DetailsPage>(*model, recordingCommands());
    page->view()->setParent(&window);
    page->pageDidAppear();
    EXPECT_TRUE(shown().isEmpty());
    // The label stays blank because nothing has been sampled yet; a message here would claim that
    // there are no processes.
    EXPECT_EQ(grid().emptyLabel()->text(), "");
}

TEST_F(DetailsPageTest, RowsFollowTicksOnlyWhileTheWindowShows)
{
    // One second after the fixture's snapshot, and without its first process.
    Snapshot later = detailsSnapshot(1.8e9 + 1);
    later.processes.erase(later.processes.begin()); // pid 412 ends
    sampler->deliver(later);
    drain();
    EXPECT_TRUE(shown().contains("412")) << "the window is hidden";

    // Showing the window is enough to bring in the tick missed while hidden; no new one is
    // delivered for it.
    model->setWindowState(AppModel::WindowState::visible);
    drain();
    EXPECT_FALSE(shown().contains("412")) << "the window came back";
    // With 412 already gone, the first entry is now 4123.
    later.processes.erase(later.processes.begin()); // pid 4123 ends
    sampler->deliver(later);
    drain();
    EXPECT_FALSE(shown().contains("4123")) << "a tick while showing";
}

TEST_F(DetailsPageTest, PendingPidIsSelectedOnceAndAlwaysUsedUp)
{
    int changes = 0;
    // Counts the page's notices that its state changed, which the toolbar depends on.
    page->onStateChange = [&] { ++changes; };
    // The request is left on the model for the page to pick up and clear when it appears.
    model->pendingDetailsPid = 203;
    page->pageDidAppear();
    EXPECT_EQ(model->pendingDetailsPid, std::nullopt);
    EXPECT_EQ(selectedPids(), (QStringList{"203"}));
    EXPECT_GE(changes, 1) << "the toolbar re-reads its state";

    // Moves the selection away, so a request that had survived the first appearance would show by
    // pulling it back to 203.
    select({"412"});
    page->pageDidAppear();
    EXPECT_EQ(selectedPids(), (QStringList{"412"})) << "a second appearance selects nothing new";

    // A pid that is in no row. The request must still be cleared, or a later process with that
    // number could be selected unasked.
    model->pendingDetailsPid = 999;
    page->pageDidAppear();
    EXPECT_EQ(model->pendingDetailsPid, std::nullopt) << "used up though the process is gone";
    EXPECT_FALSE(selectedPids().contains("999"));
}

TEST_F(DetailsPageTest, PendingPidHandedOverWhileThePageShowsIsSelectedAtOnce)
{
    page->pageDidAppear();
    select({"412"});
    model->pendingDetailsPid = 203;
    // The page is already showing, so it gets this call instead of another appearance, and it has
    // to honour the request here as well.
    page->pageShownAgain();
    EXPECT_EQ(model->pendingDetailsPid, std::nullopt);
    EXPECT_EQ(selectedPids(), (QStringList{"203"}));

    select({"412"});
    page->pageDidAppear();
    EXPECT_EQ(selectedPids(), (QStringList{"412"})) << "nothing left over for a later visit";
}

TEST_F(DetailsPageTest, RowsFollowRenamedReplacedAndChangedProcessesFromTickToTick)
{
    // Each step is one tick: what changes, whether the table's hold on its order has passed, the sort, and then
    // the rows in order with the name each shows.
    std::vector<ProcSample> processes = {sample(10, "bravo", "/usr/bin/bravo", 0.3),
                                         sample(11, "delta", "/usr/bin/delta", 0.1),
                                         sample(12, "foxtrot", "/usr/bin/foxtrot", 0.2)};
    // Returns the sample itself so that a step can edit it in place. The pid must be in the list,
    // and the reference is good only until the list grows or shrinks.
    const auto named = [&](std::int32_t pid) -> ProcSample & {
        return *std::find_if(processes.begin(), processes.end(), [&](const ProcSample &p) { return p.pid == pid; });
    };
    // The steps build on each other: the process list, the table's row order and the selection
    // carry over from one to the next, so they can't be reordered or run alone.
    const struct {
        const char *what;
        std::function<void()> change;
        bool resort;
        int column;
        Qt::SortOrder order;
        QStringList shown;
    } steps[] = {
        {"first", [] {}, true, 0, Qt::AscendingOrder, {"10 bravo", "11 delta", "12 foxtrot"}},
        {"pid 11 renamed",
         [&] { named(11).name = "alpha"; },
         true,
         0,
         Qt::AscendingOrder,
         {"11 alpha", "10 bravo", "12 foxtrot"}},
        {"pid 12 replaced by another program",
         [&] { named(12) = sample(12, "able", "/usr/bin/able", 0.2); },
         true,
         0,
         Qt::AscendingOrder,
         {"12 able", "11 alpha", "10 bravo"}},
        {"held: pid 10 renamed keeps its place but shows its new name",
         [&] { named(10).name = "aaron"; },
         false,
         0,
         Qt::AscendingOrder,
         {"12 able", "11 alpha", "10 aaron"}},
        {"held: pid 11 ends, pid 13 starts",
         [&] {
             std::erase_if(processes, [](const ProcSample &p) { return p.pid == 11; });
             processes.push_back(sample(13, "zulu", "/usr/bin/zulu", 0.05));
         },
         false,
         0,
         Qt::AscendingOrder,
         {"12 able", "10 aaron", "13 zulu"}},
        {"held: pid 11 comes back and goes last as a new row",
         [&] { processes.push_back(sample(11, "alpha", "/usr/bin/alpha", 0.1)); },
         false,
         0,
         Qt::AscendingOrder,
         {"12 able", "10 aaron", "13 zulu", "11 alpha"}},
        {"re-sorted by name", [] {}, true, 0, Qt::AscendingOrder, {"10 aaron", "12 able", "11 alpha", "13 zulu"}},
        {"by CPU, most first", [] {}, true, 4, Qt::DescendingOrder, {"10 aaron", "12 able", "11 alpha", "13 zulu"}},
        {"CPU figures change",
         [&] {
             named(13).cpu = 0.5;
             named(10).cpu = 0.01;
         },
         true,
         4,
         Qt::DescendingOrder,
         {"13 zulu", "12 able", "11 alpha", "10 aaron"}},
    };
    // Each step moves the sample time on by a second, so its snapshot is newer than the last.
    Date time = 1.8e9;
    for (const auto &step : steps) {
        step.change();
        grid().outline()->header()->setSortIndicator(step.column, step.order);
        // Three seconds end the hold on the row order. Held steps leave the clock alone, so
        // existing rows keep their places and new ones go to the end.
        if (step.resort)
            clock.advance(std::chrono::seconds(3));
        time += 1;
        sampler->deliver(Snapshot(time, 1.0, processes, {}, SystemStats()));
        page->pageDidAppear();
        QStringList rows;
        // The id comes from the node and the name from the table's model, so a row that was kept
        // but still shows an old name is caught.
        for (const GridNode::Ptr &row : grid().roots())
            rows << row->id + " " + grid().model()->cell(row.get(), 0).text;
        EXPECT_EQ(rows, step.shown) << step.what;
        // Selected once, after the first step. From then on pid 10 has to stay selected through
        // renames, moves and re-sorts without being chosen again.
        if (&step == &steps[0])
            grid().select("10");
        EXPECT_EQ(selectedPids(), QStringList{"10"}) << step.what;
    }
}

TEST_F(DetailsPageTest, KeptRowsShowTheNewestSampleOfTheirProcess)
{
    // A row that stays from tick to tick must never show its process as an earlier tick had it, and a pid listed
    // twice gets a row for each of its samples. Each step is one tick while the order holds: the rows in order with
    // the name and CPU each shows.
    std::vector<ProcSample> processes = {sample(10, "bravo", "/usr/bin/bravo", 0.3),
                                         sample(11, "delta", "/usr/bin/delta", 0.1)};
    // Pid 11 stays at index 1 of the process list in every step, because the second sample of pid
    // 10 is added at the end and taken off there again. The final check relies on this.
    const struct {
        const char *what;
        std::function<void()> change;
        // Whether the tick carries processes at all: a system-only tick keeps the last ones.
        bool withProcesses;
        QStringList shown;
    } steps[] = {
        {"first", [] {}, true, {"10 bravo 30%", "11 delta 10%"}},
        {"figures and a name change",
         [&] {
             processes[0].cpu = 0.15;
             processes[1].name = "echo";
             processes[1].cpu = 0.42;
         },
         true,
         {"10 bravo 15%", "11 echo 42%"}},
        {"a tick without processes", [] {}, false, {"10 bravo 15%", "11 echo 42%"}},
        {"pid 10 listed twice",
         [&] { processes.push_back(sample(10, "foxtrot", "/usr/bin/foxtrot", 0.27)); },
         true,
         {"10 bravo 15%", "10 foxtrot 27%", "11 echo 42%"}},
        {"pid 11 replaced by another program",
         [&] { processes[1] = sample(11, "golf", "/usr/bin/golf", 0.2); },
         true,
         {"10 bravo 15%", "10 foxtrot 27%", "11 golf 20%"}},
        {"pid 10 listed once again",
         [&] {
             processes.pop_back();
             processes[0].cpu = 0.33;
         },
         true,
         {"10 bravo 33%", "11 golf 20%"}},
    };
    grid().outline()->header()->setSortIndicator(0, Qt::AscendingOrder);
    // The clock moves only here, before the first tick, so the order set by that tick is held
    // through the remaining steps.
    clock.advance(std::chrono::seconds(3));
    Date time = 1.8e9;
    for (const auto &step : steps) {
        step.change();
        time += 1;
        // The empty list stands for a system-only tick; the page must go on showing the processes
        // of the tick before it.
        sampler->deliver(
            Snapshot(time, 1.0, step.withProcesses ? processes : std::vector<ProcSample>{}, {}, SystemStats()));
        page->pageDidAppear();
        QStringList rows;
        // Column 0 gives the name and column 4 the CPU share, so 0.15 is expected as 15%.
        for (const GridNode::Ptr &row : grid().roots())
            rows << row->id + " " + grid().model()->cell(row.get(), 0).text + " " +
                        grid().model()->cell(row.get(), 4).text;
        EXPECT_EQ(rows, step.shown) << step.what;
        // Selected anew in each step, to read back the sample the page holds for this row.
        grid().select("11");
        ASSERT_EQ(page->selectedProcesses().size(), 1u) << step.what;
        // Compares the whole sample, so a stale field that no visible cell shows is caught too.
        // Actions work on these samples, and an old one could describe a program the pid no longer
        // belongs to.
        EXPECT_TRUE(page->selectedProcesses().front() == processes[1]) << step.what;
    }
}

TEST_F(DetailsPageTest, APidHandedOverWhileTheWindowWasClosedIsFoundAmongTheProcessesOfNow)
{
    // Fills the rows from the first snapshot, so the page has an old list to stand still with.
    page->pageDidAppear();
    Snapshot later = detailsSnapshot(1.8e9 + 1);
    later.processes.push_back(sample(9001, "newcomer", "/usr/bin/newcomer", 0.0));
    sampler->deliver(later);
    drain();
    // Makes sure that the new process really is missing from the rows; otherwise the selection
    // below would prove nothing.
    ASSERT_FALSE(shown().contains("9001")) << "the list stands still while the window is closed";

    // The tray's "Go to Details" with the page already the one shown.
    model->pendingDetailsPid = 9001;
    // The rows have to be brought up to date before the pid is looked for, even with the window
    // hidden. Searching the old rows would use up the request and select nothing.
    page->pageShownAgain();
    EXPECT_EQ(selectedPids(), (QStringList{"9001"}));
}

TEST_F(DetailsPageTest, AScreenReaderHearsEveryCellDrawnAndEachProcessByItsPid)
{
    // The window has to be shown and its events handled, so that the table is laid out before its
    // cells are read.
    window.show();
    QApplication::processEvents();
    // Compares what is drawn with what is read out across the grid, and returns the cells for the
    // closer checks below.
    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(grid());
    // The pid is added to the spoken name, so that processes of one name can be told apart. Second
    // text such as Not responding comes between the two.
    EXPECT_EQ(readName(cells, "412", "name"), "alpha PID 412");
    EXPECT_EQ(readName(cells, "203", "name"), "Safari Not responding PID 203");
    EXPECT_EQ(readName(cells, "412", "pid"), "412");
    for (const ReadCell &c : cells) {
        // Cells without a node are passed over. In the disk cell of root's process the dash is the
        // name, and the reason for it is read as the description, since a tooltip alone would need
        // a pointer.
        if (c.node && c.node->id == "300" && c.column == "disk") {
            EXPECT_EQ(c.name, "\u2014");
            EXPECT_EQ(c.description, ProcessCells::dash(ProcessCells::Withheld::system).tooltip) << "the dash says why";
        }
    }
}
