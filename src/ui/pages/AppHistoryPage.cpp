/*
 * Turns the model's process groups into table rows of usage totals. rebuild() filters the groups,
 * works out every figure of a row once, notes the largest of each usage column and hands the nodes
 * to the grid, whose questions cell() and sortKey() answer through columnSet(). figures() is the
 * one table behind the columns, the values and the maxima, and its order is what ties a row's
 * numbers to their columns.
 */
#include "ui/pages/AppHistoryPage.h"

#include "core/Format.h"
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/shared/ProcessCells.h"
#include "ui/shared/ProcessMenuItems.h"

#include <QMenu>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvint {

namespace {

const QString kName = QStringLiteral("name");
const QString kSince = QStringLiteral("since");
const QString kCpuTime = QStringLiteral("cputime");
const QString kWritten = QStringLiteral("written");
const QString kRead = QStringLiteral("read");
const QString kNetwork = QStringLiteral("network");
const QString kEnergy = QStringLiteral("energy");

// Zero and below give 0 before the cast, since a negative number has no unsigned counterpart.
// Other values round to the nearest byte: 1.5 becomes 2.
std::uint64_t wholeBytes(double v)
{
    return v <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(v));
}

} // namespace

// What a row shows of its group, its figures worked out once per rebuild: the group's members are not copied, and
// no cell or sort key sums them again.
struct AppHistoryPage::Row {
    QString title;
    // Empty for a group without an app: its name is then drawn without an icon and its menu has no
    // Switch To.
    std::optional<AppInfo> app;
    ProcSample leader;
    // In the order of figures().
    std::vector<double> figures;
};

struct AppHistoryPage::Figure {
    GridColumn column;
    // The page comes along because the time open is counted from the snapshot's time, which the
    // group does not hold. A plain function pointer, so the lambdas given for it may capture
    // nothing.
    double (*of)(const AppHistoryPage &page, const ProcessGroup &group);
    QString (*text)(double value);
    // A usage: drawn with a bar against the largest among the rows and dimmed at none, where any other figure is
    // dimmed throughout.
    bool usage = true;
};

const AppHistoryPage::Row *AppHistoryPage::rowOf(const GridNode &node)
{
    // The table copies payloads freely.
    const auto *row = std::any_cast<std::shared_ptr<const Row>>(&node.payload);
    // The pointer form of any_cast gives null for a payload of another type instead of throwing.
    // The row returned belongs to the node, so use it only while the node keeps its payload.
    return row ? row->get() : nullptr;
}

const std::vector<AppHistoryPage::Figure> &AppHistoryPage::figures()
{
    using Page = AppHistoryPage;
    const auto bytes = [](double v) { return Format::bytes(wholeBytes(v)); };
    // Built on the first call and not changed afterwards: columnSet() keeps references to these
    // elements. A new figure needs only an entry here, as the columns, the rows and the maxima all
    // walk this list.
    static const std::vector<Figure> all = {
        {.column = {.id = kSince,
                    .title = QStringLiteral("Open for"),
                    .width = 110,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .descendingFirst = true},
         .of = [](const Page &page,
                  const ProcessGroup &g) { return page.m_model.snapshot().time - g.leader.startTime; },
         .text = Format::age,
         .usage = false},
        {.column = {.id = kCpuTime,
                    .title = QStringLiteral("CPU time"),
                    .width = 100,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .heat = true,
                    .descendingFirst = true},
         .of = [](const Page &, const ProcessGroup &g) { return g.cpuTime(); },
         .text = Format::cpuTime},
        {.column = {.id = kWritten,
                    .title = QStringLiteral("Disk written"),
                    .width = 110,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .heat = true,
                    .descendingFirst = true},
         .of = [](const Page &, const ProcessGroup &g) { return static_cast<double>(g.diskWriteTotal()); },
         .text = bytes},
        {.column = {.id = kRead,
                    .title = QStringLiteral("Disk read"),
                    .width = 100,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .heat = true,
                    .descendingFirst = true,
                    .hiddenByDefault = true},
         .of = [](const Page &, const ProcessGroup &g) { return static_cast<double>(g.diskReadTotal()); },
         .text = bytes},
        {.column = {.id = kNetwork,
                    .title = QStringLiteral("Network"),
                    .width = 100,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .heat = true,
                    .descendingFirst = true},
         .of = [](const Page &, const ProcessGroup &g) { return static_cast<double>(g.netTotal()); },
         .text = bytes},
        {.column = {.id = kEnergy,
                    .title = QStringLiteral("Energy"),
                    .width = 96,
                    .minWidth = 44,
                    .alignment = Qt::AlignRight,
                    .heat = true,
                    .descendingFirst = true},
         .of = [](const Page &, const ProcessGroup &g) { return g.energyTotal(); },
         .text = Format::energy},
    };
    return all;
}

const PageColumns<AppHistoryPage, AppHistoryPage::Row> &AppHistoryPage::columnSet()
{
    using Columns = PageColumns<AppHistoryPage, Row>;
    // One set serves all pages, so its functions get the page as an argument and capture none.
    static const Columns set = [] {
        std::vector<Columns::Column> all = {
            {{.id = kName, .title = QStringLiteral("Name"), .width = 280, .minWidth = 160, .canHide = false},
             [](const AppHistoryPage &, const Row &row) {
                 std::optional<QPixmap> icon;
                 if (row.app)
                     icon = Icons::forApp(*row.app);
                 return ProcessCells::name(row.title, row.leader, icon);
             },
             [](const AppHistoryPage &, const Row &row) { return SortKey::text(row.title); }},
        };
        const std::vector<Figure> &shown = figures();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Figure &figure = shown[i];
            // The index is copied and the figure refers into the static list, so both outlast this
            // loop. The index is also the figure's place in Row::figures.
            all.push_back({figure.column,
                           [i, &figure](const AppHistoryPage &page, const Row &row) {
                               const double v = row.figures[i];
                               GridCell cell;
                               cell.text = figure.text(v);
                               if (!figure.usage) {
                                   cell.textColor = CellColor::secondaryLabel();
                                   return cell;
                               }
                               // The maximum is 0 before the first rebuild and when no row has
                               // used anything; the bar then stays empty instead of dividing by
                               // zero. With a largest value of 200, a row at 50 fills a quarter.
                               const double max = page.m_maxima.value(figure.column.id, 0);
                               cell.meter = max > 0 ? v / max : 0;
                               if (v == 0)
                                   cell.textColor = CellColor::tertiaryLabel();
                               return cell;
                           },
                           [i](const AppHistoryPage &, const Row &row) { return SortKey::number(row.figures[i]); }});
        }
        return Columns(std::move(all));
    }();
    return set;
}

const std::vector<GridColumn> &AppHistoryPage::columns()
{
    return columnSet().grid();
}

// columns() is static, so it can be called here before the page itself is constructed.
AppHistoryPage::AppHistoryPage(AppModel &model, ProcessCommands commands, QObject *parent)
    : TablePageBase(model,
                    std::make_unique<GridTableController>(QStringLiteral("history"), true, false, columns(), kCpuTime,
                                                          false, model.defaults(), model.clock()),
                    parent),
      m_commands(std::move(commands))
{}

AppHistoryPage::~AppHistoryPage() = default;

std::optional<QString> AppHistoryPage::typeSelectText(const GridNode &node) const
{
    if (const Row *row = rowOf(node))
        return row->title;
    return std::nullopt;
}

QString AppHistoryPage::noMatchText(const QString &query) const
{
    return QStringLiteral("No apps match \u201C%1\u201D.").arg(query);
}

// Works from the group itself, so it also answers for groups the search has hidden. Name and
// unknown ids match no figure and fall through to 0.
double AppHistoryPage::value(const ProcessGroup &group, const QString &column) const
{
    for (const Figure &figure : figures())
        if (figure.column.id == column)
            return figure.of(*this, group);
    return 0;
}

void AppHistoryPage::rebuild()
{
    const std::int64_t start = UITiming::now();
    const QString &q = query();
    const std::vector<Figure> &all = figures();
    // Starting from 0 keeps a maximum from ever being negative.
    std::vector<double> largest(all.size(), 0);
    GridNode::List rows;
    for (const ProcessGroup &group : m_model.groups()) {
        // The system's own processes, and those whose usage the system withholds, have no history to show.
        if (group.section == ProcessSection::system || !group.leader.detailed)
            continue;
        // Only the title is searched, ignoring case. Groups dropped here do not count for the
        // maxima either: if the search leaves CPU times of 10 and 40, the 40 gets the full bar
        // even when a hidden group has 400.
        if (!q.isEmpty() && !group.title.contains(q, Qt::CaseInsensitive))
            continue;
        auto row = std::make_shared<Row>(Row{group.title, group.app, group.leader, {}});
        row->figures.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Pushed in the order of figures(), since the columns find their number by index.
            row->figures.push_back(all[i].of(*this, group));
            largest[i] = std::max(largest[i], row->figures.back());
        }
        // The row becomes a pointer to const before it goes into the payload: rowOf() asks for
        // exactly that type and would find nothing under another.
        rows.push_back(GridNode::make(group.id, GridNode::Kind::row, std::shared_ptr<const Row>(std::move(row))));
    }
    QHash<QString, double> maxima;
    // The time open is left out, as it is drawn without a bar.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].usage)
            maxima.insert(all[i].column.id, largest[i]);
    // Set before the grid is updated, because the cells it asks for divide by these values; the
    // other way round, new rows would be measured against the old maxima.
    m_maxima = std::move(maxima);
    UITiming::add("history.rows", start);
    const std::int64_t updateStart = UITiming::now();
    grid().update(std::move(rows));
    UITiming::add("grid.update", updateStart);
    // Counts from the first start, so it covers both spans measured above.
    UITiming::add("history.rebuild(total)", start);
}

GridCell AppHistoryPage::cell(const GridNode &node, const QString &column) const
{
    const Row *row = rowOf(node);
    return row ? columnSet().cell(*this, *row, column) : GridCell{};
}

SortKey AppHistoryPage::sortKey(const GridNode &node, const QString &column) const
{
    const Row *row = rowOf(node);
    std::optional<SortKey> key = row ? columnSet().sortKey(*this, *row, column) : std::nullopt;
    // A node without a row, or a column without a key, sorts by the node's id.
    return key ? *std::move(key) : SortKey::text(node.id);
}

std::unique_ptr<QMenu> AppHistoryPage::menu(const GridNode::List &nodes)
{
    // Further nodes are ignored. An empty list is tested first, as front() needs an element.
    const Row *row = nodes.empty() ? nullptr : rowOf(*nodes.front());
    if (!row)
        return nullptr;
    MenuBuilder menu;
    // The action holds copies of the command and the pid, not the row, which a rebuild may replace
    // while the menu is open.
    if (row->app && row->app->kind == AppInfo::Kind::regular)
        menu.item(QStringLiteral("Switch To"), QStringLiteral("macwindow"), true, false,
                  [switchTo = m_commands.switchTo, pid = row->app->pid] { switchTo(pid); });
    ProcessMenuItems::goToDetails(menu, m_model, row->leader.pid);
    ProcessMenuItems::reveal(menu, m_commands, row->leader.path);
    // The built menu passes to the caller, who deletes it by letting the pointer go.
    return std::unique_ptr<QMenu>(menu.build());
}

} // namespace corvint
