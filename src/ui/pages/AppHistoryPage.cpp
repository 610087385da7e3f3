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

// What a row shows of its group, its figures worked out once per rebuild: the group's members are not copied, and
// no cell or sort key sums them again.
struct HistoryRow {
    QString title;
    std::optional<AppInfo> app;
    ProcSample leader;
    // By column, in the order of `figureColumns`.
    std::array<double, 6> figures{};
};

const std::array<QString, 6> figureColumns = {kSince, kCpuTime, kWritten, kRead, kNetwork, kEnergy};

double figure(const HistoryRow &row, const QString &column)
{
    for (std::size_t i = 0; i < figureColumns.size(); ++i)
        if (figureColumns[i] == column)
            return row.figures[i];
    return 0;
}

// The table copies payloads freely.
using Row = std::shared_ptr<const HistoryRow>;

const HistoryRow *rowOf(const GridNode &node)
{
    const Row *row = std::any_cast<Row>(&node.payload);
    return row ? row->get() : nullptr;
}

std::uint64_t wholeBytes(double v)
{
    return v <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(v));
}

} // namespace

const std::vector<GridColumn> &AppHistoryPage::columns()
{
    static const std::vector<GridColumn> table = {
        {kName, QStringLiteral("Name"), 280, 160, Qt::AlignLeft, false, false, false, false},
        {kSince, QStringLiteral("Open for"), 110, 44, Qt::AlignRight, false, true, false, true},
        {kCpuTime, QStringLiteral("CPU time"), 100, 44, Qt::AlignRight, true, true, false, true},
        {kWritten, QStringLiteral("Disk written"), 110, 44, Qt::AlignRight, true, true, false, true},
        {kRead, QStringLiteral("Disk read"), 100, 44, Qt::AlignRight, true, true, true, true},
        {kNetwork, QStringLiteral("Network"), 100, 44, Qt::AlignRight, true, true, false, true},
        {kEnergy, QStringLiteral("Energy"), 96, 44, Qt::AlignRight, true, true, false, true},
    };
    return table;
}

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
    if (const HistoryRow *row = rowOf(node))
        return row->title;
    return std::nullopt;
}

QString AppHistoryPage::noMatchText(const QString &query) const
{
    return QStringLiteral("No apps match \u201C%1\u201D.").arg(query);
}

double AppHistoryPage::value(const ProcessGroup &group, const QString &column) const
{
    if (column == kSince)
        return m_model.snapshot().time - group.leader.startTime;
    if (column == kCpuTime)
        return group.cpuTime();
    if (column == kWritten)
        return static_cast<double>(group.diskWriteTotal());
    if (column == kRead)
        return static_cast<double>(group.diskReadTotal());
    if (column == kNetwork)
        return static_cast<double>(group.netTotal());
    if (column == kEnergy)
        return group.energyTotal();
    return 0;
}

void AppHistoryPage::rebuild()
{
    const std::int64_t start = UITiming::now();
    const QString &q = query();
    static const QString usage[] = {kCpuTime, kWritten, kRead, kNetwork, kEnergy};
    QHash<QString, double> maxima;
    for (const QString &column : usage)
        maxima.insert(column, 0);
    GridNode::List rows;
    for (const ProcessGroup &group : m_model.groups()) {
        // The system's own processes, and those whose usage the system withholds, have no history to show.
        if (group.section == ProcessSection::system || !group.leader.detailed)
            continue;
        if (!q.isEmpty() && !group.title.contains(q, Qt::CaseInsensitive))
            continue;
        auto row = std::make_shared<HistoryRow>(HistoryRow{group.title, group.app, group.leader, {}});
        for (std::size_t i = 0; i < figureColumns.size(); ++i)
            row->figures[i] = value(group, figureColumns[i]);
        for (const QString &column : usage)
            maxima[column] = std::max(maxima[column], figure(*row, column));
        rows.push_back(GridNode::make(group.id, GridNode::Kind::row, Row(std::move(row))));
    }
    m_maxima = std::move(maxima);
    UITiming::add("history.rows", start);
    const std::int64_t updateStart = UITiming::now();
    grid().update(std::move(rows));
    UITiming::add("grid.update", updateStart);
    UITiming::add("history.rebuild(total)", start);
}

GridCell AppHistoryPage::cell(const GridNode &node, const QString &column) const
{
    const HistoryRow *row = rowOf(node);
    if (!row)
        return {};
    if (column == kName) {
        std::optional<QPixmap> icon;
        if (row->app)
            icon = Icons::forApp(*row->app);
        return ProcessCells::name(row->title, row->leader, icon);
    }
    const double v = figure(*row, column);
    if (column == kSince) {
        GridCell cell;
        cell.text = Format::age(v);
        cell.textColor = CellColor::secondaryLabel();
        return cell;
    }
    GridCell cell;
    if (column == kCpuTime)
        cell.text = Format::cpuTime(v);
    else if (column == kWritten || column == kRead || column == kNetwork)
        cell.text = Format::bytes(wholeBytes(v));
    else if (column == kEnergy)
        cell.text = Format::energy(v);
    else
        return {};
    const double max = m_maxima.value(column, 0);
    cell.meter = max > 0 ? v / max : 0;
    if (v == 0)
        cell.textColor = CellColor::tertiaryLabel();
    return cell;
}

SortKey AppHistoryPage::sortKey(const GridNode &node, const QString &column) const
{
    const HistoryRow *row = rowOf(node);
    if (!row)
        return SortKey::text(node.id);
    if (column == kName)
        return SortKey::text(row->title);
    return SortKey::number(figure(*row, column));
}

std::unique_ptr<QMenu> AppHistoryPage::menu(const GridNode::List &nodes)
{
    const HistoryRow *row = nodes.empty() ? nullptr : rowOf(*nodes.front());
    if (!row)
        return nullptr;
    MenuBuilder menu;
    if (row->app && row->app->kind == AppInfo::Kind::regular)
        menu.item(QStringLiteral("Switch To"), QStringLiteral("macwindow"), true, false,
                  [switchTo = m_commands.switchTo, pid = row->app->pid] { switchTo(pid); });
    ProcessMenuItems::goToDetails(menu, m_model, row->leader.pid);
    ProcessMenuItems::reveal(menu, m_commands, row->leader.path);
    return std::unique_ptr<QMenu>(menu.build());
}

} // namespace corvint
