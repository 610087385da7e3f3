// Every table page's columns hold together: each id once, and each column answers for a row that has every field
// filled with a cell that shows something and, past the name column, a sort key of its own rather than what the page
// answers for a column it doesn't have.
#include "support/ModelFixture.h"

#include "ui/pages/DetailsPage.h"
#include "ui/pages/ProcessesPage.h"
#include "ui/pages/ServicesPage.h"
#include "ui/pages/StartupPage.h"

#include <QSet>

using namespace corvint;
using namespace corvint::test;

namespace {

using PageColumnsTest = ModelFixture;

// An optional part counts once it is set, whatever it holds, so a meter at 0 passes; the text has
// to be non-empty.
bool showsSomething(const GridCell &cell)
{
    return !cell.text.isEmpty() || cell.suffix || cell.secondary || cell.icon || cell.iconSymbol || cell.meter ||
           cell.trailingSymbol;
}

// The yardstick is the page's own answer for a made-up column id on the same row: a real column
// that sortKey() doesn't handle gives that very key and fails. These are expectations, not
// assertions, so one run reports all the columns at fault.
void expectEveryColumnAnswers(const char *page, const TablePageBase &table, const std::vector<GridColumn> &columns,
                              const GridNode &row)
{
    SCOPED_TRACE(page);
    QSet<QString> ids;
    const SortKey unknown = table.sortKey(row, QStringLiteral("no such column"));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QString &id = columns[i].id;
        EXPECT_FALSE(ids.contains(id)) << id.toStdString() << " twice";
        ids.insert(id);
        EXPECT_TRUE(showsSomething(table.cell(row, id))) << id.toStdString();
        // The name column may share its key with the fallback, so only its cell is checked.
        if (i > 0) {
            EXPECT_FALSE(table.sortKey(row, id) == unknown) << id.toStdString();
        }
    }
    // An unknown id has to give a blank cell. If it gave some text, a column that cell() doesn't
    // handle could slip through the loop above.
    EXPECT_EQ(table.cell(row, QStringLiteral("no such column")), GridCell{});
}

// Two calls give processes that differ in nothing but the pid; the test renames the second to set
// the member apart from its leader.
ProcSample fullProcess(std::int32_t pid)
{
    ProcSample p;
    p.pid = pid;
    p.ppid = 1;
    p.name = QStringLiteral("sshd");
    p.user = QStringLiteral("alice");
    p.path = QStringLiteral("/usr/sbin/sshd");
    p.status = ProcStatus::suspended;
    p.detailed = true;
    p.cpu = 0.25;
    p.cpuTime = 12;
    p.memory = 40'000'000;
    p.threads = 3;
    p.gpu = 0.1;
    p.energyImpact = 5;
    return p;
}

} // namespace

TEST_F(PageColumnsTest, EveryColumnOfEveryPageAnswersForAFullRow)
{
    makeModel();
    const ProcSample leader = fullProcess(700);
    ProcSample member = fullProcess(701);
    member.name = QStringLiteral("sshd-session");
    const auto group = std::make_shared<const ProcessGroup>(QStringLiteral("proc:700"), ProcessSection::background,
                                                            QStringLiteral("SSH server"), leader,
                                                            std::vector<ProcSample>{leader, member});
    ProcessesPage processes(*model);
    // One group serves for both kinds of row: without an index the item stands for the group, with
    // index 1 for the second process in the list, pid 701.
    for (const ProcessesPage::Item &item : {ProcessesPage::Item{group, std::nullopt}, ProcessesPage::Item{group, 1}})
        expectEveryColumnAnswers(item.isMember() ? "Processes member" : "Processes group", processes,
                                 ProcessesPage::columns(),
                                 *GridNode::make(QStringLiteral("row"), GridNode::Kind::row, item));

    DetailsPage details(*model);
    // The node is a temporary that lives until this call ends, so the helper can use the row by
    // reference but must not keep it.
    expectEveryColumnAnswers(
        "All Processes", details, DetailsPage::columns(),
        *GridNode::make(QStringLiteral("row"), GridNode::Kind::row, std::make_shared<const ProcSample>(leader)));

    // The payload differs from page to page: a plain ServiceItem here, a shared ProcSample for the
    // page before.
    ServiceItem service;
    service.label = QStringLiteral("org.example.sync");
    service.pid = 700;
    service.lastExit = QStringLiteral("0");
    service.description = QStringLiteral("Keeps files in step");
    service.program = QStringLiteral("/usr/bin/sync-daemon");
    ServicesPage services(*model);
    expectEveryColumnAnswers("Services", services, ServicesPage::columns(),
                             *GridNode::make(QStringLiteral("row"), GridNode::Kind::row, service));

    StartupItem item;
    item.id = QStringLiteral("row");
    item.name = item.displayName = QStringLiteral("Sync");
    item.publisher = QStringLiteral("Example");
    item.label = QStringLiteral("org.example.sync");
    item.enabled = true;
    StartupPage startup(*model);
    expectEveryColumnAnswers("Startup Apps", startup, StartupPage::columns(),
                             *GridNode::make(QStringLiteral("row"), GridNode::Kind::row, StartupPage::Item(item)));
}
