// The App History page offscreen on the real table and a model with fakes: which groups it lists, the bars against
// the largest figure among the rows shown, "Open for", search and the row menu.
#include "support/AccessibleTable.h"
#include "support/ProcessesFixture.h"

#include "core/Format.h"
#include "ui/pages/AppHistoryPage.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

using namespace corvint;
using namespace corvint::test;

namespace {

constexpr Date kNow = 1.8e9;

ProcSample used(std::int32_t pid, const QString &name, double cpuTime, std::uint64_t written, std::uint64_t read,
                std::uint64_t net)
{
    ProcSample p = sample(pid, name, "/usr/bin/" + name, 0);
    p.cpuTime = cpuTime;
    p.diskWriteTotal = written;
    p.diskReadTotal = read;
    p.netInTotal = net;
    p.startTime = kNow - 7200;
    return p;
}

ProcessGroup group(QString id, ProcessSection section, ProcSample leader, std::optional<AppInfo::Kind> app,
                   std::vector<ProcSample> more = {})
{
    std::optional<AppInfo> info;
    if (app) {
        info = AppInfo();
        info->pid = leader.pid;
        info->name = leader.name;
        info->kind = *app;
    }
    std::vector<ProcSample> members = {leader};
    members.insert(members.end(), more.begin(), more.end());
    const QString title = leader.name;
    return ProcessGroup(std::move(id), section, title, std::move(leader), std::move(info), std::move(members));
}

class AppHistoryPageTest : public TablePageFixture<AppHistoryPage> {
protected:
    AppHistoryPageTest()
    {
        makeModel();
        ProcSample helper = used(101, "helper", 20, 1000, 0, 0);
        ProcSample undetailed = used(124, "quiet", 500, 0, 0, 0);
        undetailed.detailed = false;
        AppModelAccess::groups(*model) = {
            group("app:100", ProcessSection::apps, used(100, "Editor", 80, 3000, 100, 400), AppInfo::Kind::regular,
                  {helper}),
            group("app:150", ProcessSection::apps, used(150, "Notes", 50, 0, 0, 100), AppInfo::Kind::accessory),
            group("proc:123", ProcessSection::background, used(123, "backupd", 10, 2000, 50, 0), std::nullopt),
            group("proc:124", ProcessSection::background, undetailed, std::nullopt),
            group("proc:500", ProcessSection::system, used(500, "sysd", 900, 9000, 900, 900), std::nullopt),
        };
        AppModelAccess::snapshot(*model).time = kNow;
        page = std::make_unique<AppHistoryPage>(*model, recordingCommands());
        page->grid().setFadesRows(false);
        page->view()->setParent(&window);
        page->pageDidAppear();
    }

    ProcessGroup &groupOf(const QString &id)
    {
        for (ProcessGroup &g : AppModelAccess::groups(*model))
            if (g.id == id)
                return g;
        throw std::logic_error("no group");
    }
};

} // namespace

TEST_F(AppHistoryPageTest, ListsAppsAndBackgroundProgramsWithHistoryByProcessorTime)
{
    EXPECT_EQ(shown(), (QStringList{"app:100", "app:150", "proc:123"}))
        << "no system group, no group whose leader's usage was withheld; most processor time first";
    EXPECT_EQ(page->grid().tableID, "history");
    EXPECT_TRUE(page->grid().showsMeters);
    EXPECT_FALSE(page->grid().showsSummaries);
    EXPECT_TRUE(page->toolbarActions().empty());
    QStringList hidden;
    for (const GridColumn &c : AppHistoryPage::columns())
        if (c.hiddenByDefault)
            hidden << c.id;
    EXPECT_EQ(hidden, QStringList{"read"});

    page->searchChanged("sysd");
    EXPECT_TRUE(shown().isEmpty()) << "the system's own never show, whatever the search";
    page->searchChanged("quiet");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(page->grid().emptyLabel()->text(), "No apps match \u201Cquiet\u201D.");
    page->searchChanged(" \t");
    EXPECT_EQ(page->grid().emptyLabel()->text(), "");
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(AppHistoryPageTest, BarsMeasureAgainstTheLargestAmongTheRowsShown)
{
    // Group totals: Editor 100 s, 4,000 written, 100 read, 400 network; Notes 50 s, 100 network; backupd 10 s,
    // 2,000 written, 50 read.
    const auto m = page->maxima();
    EXPECT_EQ(m.value("cputime"), 100);
    EXPECT_EQ(m.value("written"), 4000);
    EXPECT_EQ(m.value("read"), 100);
    EXPECT_EQ(m.value("network"), 400);
    EXPECT_EQ(m.value("energy"), 0);

    const struct {
        const char *id;
        const char *column;
        QString text;
        double meter;
        bool dimmed;
    } cases[] = {
        {"app:100", "cputime", Format::cpuTime(100), 1.0, false},
        {"app:150", "cputime", Format::cpuTime(50), 0.5, false},
        {"proc:123", "written", Format::bytes(2000), 0.5, false},
        {"app:150", "written", Format::bytes(0), 0.0, true},
        {"proc:123", "read", Format::bytes(50), 0.5, false},
        {"app:150", "network", Format::bytes(100), 0.25, false},
        {"app:100", "energy", "0 Wh", 0.0, true},
    };
    const auto check = [&](const char *when) {
        for (const auto &c : cases) {
            const GridCell got = cell(c.id, c.column);
            EXPECT_EQ(got.text, c.text) << when << " " << c.id << " " << c.column;
            ASSERT_TRUE(got.meter) << when << " " << c.id << " " << c.column;
            EXPECT_DOUBLE_EQ(*got.meter, c.meter) << when << " " << c.id << " " << c.column;
            EXPECT_EQ(got.textColor, c.dimmed ? std::optional(CellColor::tertiaryLabel()) : std::nullopt)
                << when << " " << c.id << " " << c.column;
        }
    };
    check("all rows");

    // One row left: every bar of it is full, but for the figures that are 0.
    page->searchChanged("notes");
    EXPECT_EQ(shown(), QStringList{"app:150"});
    EXPECT_DOUBLE_EQ(*cell("app:150", "cputime").meter, 1.0);
    EXPECT_DOUBLE_EQ(*cell("app:150", "network").meter, 1.0);
    EXPECT_DOUBLE_EQ(*cell("app:150", "written").meter, 0.0);
    EXPECT_EQ(cell("app:150", "written").textColor, CellColor::tertiaryLabel());
    EXPECT_EQ(page->maxima().value("written"), 0);
}

TEST_F(AppHistoryPageTest, OpenForCountsFromTheLeadersStart)
{
    const struct {
        double startedAgo;
        const char *text;
    } cases[] = {{5, "Under a minute"}, {-3, "Under a minute"}, {7200, "2 hr"}, {90, "1 min"}};
    for (const auto &c : cases) {
        groupOf("app:150").leader.startTime = kNow - c.startedAgo;
        page->pageDidAppear();
        const GridCell since = cell("app:150", "since");
        EXPECT_EQ(since.text, c.text) << c.startedAgo;
        EXPECT_EQ(since.textColor, CellColor::secondaryLabel());
        EXPECT_FALSE(since.meter);
        EXPECT_EQ(key("app:150", "since"), SortKey::number(c.startedAgo)) << "sorts by seconds";
    }
    EXPECT_EQ(key("app:100", "name"), SortKey::text("Editor"));
    EXPECT_EQ(key("app:100", "written"), SortKey::number(4000));
    EXPECT_EQ(cell("app:100", "name").text, "Editor");
}

TEST_F(AppHistoryPageTest, RowMenuActsOnTheTopmostRow)
{
    const auto titles = [&](const QStringList &ids) {
        GridNode::List nodes;
        for (const QString &id : ids)
            nodes.push_back(node(id));
        QStringList out;
        if (std::unique_ptr<QMenu> menu = page->menu(nodes))
            for (QAction *a : menu->actions())
                out << (a->isSeparator() ? "---" : a->text());
        return out;
    };
    EXPECT_EQ(titles({"app:100"}), (QStringList{"Switch To", "Go to Details", "Show in File Manager"}));
    EXPECT_EQ(titles({"app:150"}), (QStringList{"Go to Details", "Show in File Manager"})) << "an accessory";
    EXPECT_EQ(titles({"proc:123", "app:100"}), (QStringList{"Go to Details", "Show in File Manager"}));
    EXPECT_TRUE(titles({}).isEmpty());

    const auto choose = [&](const QStringList &ids, const QString &title) {
        GridNode::List nodes;
        for (const QString &id : ids)
            nodes.push_back(node(id));
        std::unique_ptr<QMenu> menu = page->menu(nodes);
        ASSERT_TRUE(menu);
        for (QAction *a : menu->actions())
            if (a->text() == title)
                return a->trigger();
        ADD_FAILURE() << "no " << title.toStdString();
    };
    choose({"app:100", "proc:123"}, "Switch To");
    choose({"proc:123", "app:100"}, "Show in File Manager");
    EXPECT_EQ(ran, (QStringList{"switchTo 100", "reveal /usr/bin/backupd"}));
    choose({"proc:123"}, "Go to Details");
    EXPECT_EQ(model->pendingDetailsPid, 123);
    EXPECT_EQ(model->page(), Page::details);
}

TEST_F(AppHistoryPageTest, AScreenReaderHearsEveryCellDrawn)
{
    window.resize(1180, 740);
    page->view()->setGeometry(0, 0, 1180, 740);
    window.show();
    QApplication::processEvents();
    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(grid());
    EXPECT_EQ(readName(cells, "app:100", "cputime"), cell("app:100", "cputime").text);
    EXPECT_FALSE(readName(cells, "app:100", "cputime").isEmpty());
}
