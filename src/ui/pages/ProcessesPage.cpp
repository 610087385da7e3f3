#include "ui/pages/ProcessesPage.h"

#include "core/DisplayNames.h"
#include "core/Format.h"
#include "core/OutsideText.h"
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Keys.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/shared/PidSlots.h"
#include "ui/shared/ProcessCells.h"
#include "ui/shared/ProcessMenuItems.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"

#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace corvint {

namespace {

const QString kName = QStringLiteral("name");
const QString kStatus = QStringLiteral("status");
const QString kPid = QStringLiteral("pid");
const QString kCpu = QStringLiteral("cpu");
const QString kMemory = QStringLiteral("memory");
const QString kDisk = QStringLiteral("disk");
const QString kNetwork = QStringLiteral("network");
const QString kGpu = QStringLiteral("gpu");
const QString kPower = QStringLiteral("power");
const QString kUser = QStringLiteral("user");

GridCell plain(QString text)
{
    GridCell cell;
    cell.text = std::move(text);
    return cell;
}

const ProcessesPage::Item *itemOf(const GridNode &node)
{
    return std::any_cast<ProcessesPage::Item>(&node.payload);
}

// A row's status and figures: its group's, or its one member's.
ProcStatus statusOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().status : item.group->status();
}

double cpuOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().cpu : item.group->cpu();
}

std::uint64_t memoryOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().memory : item.group->memory();
}

double diskOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().diskRate() : item.group->diskRate();
}

double netOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().netRate() : item.group->netRate();
}

double gpuOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().gpu : item.group->gpu();
}

double powerOf(const ProcessesPage::Item &item)
{
    return item.isMember() ? item.process().energyImpact : item.group->energyImpact();
}

std::vector<ProcessesPage::Item> itemsOf(const GridNode::List &nodes)
{
    std::vector<ProcessesPage::Item> items;
    items.reserve(nodes.size());
    for (const GridNode::Ptr &node : nodes)
        if (const auto *item = itemOf(*node))
            items.push_back(*item);
    return items;
}

} // namespace

std::vector<ProcSample> ProcessesPage::Item::members() const
{
    if (isMember())
        return {group->members[*member]};
    return group->members;
}

QString ProcessesPage::Item::actionTitle() const
{
    return isMember() ? DisplayNames::title(process()) : group->title;
}

const PageColumns<ProcessesPage, ProcessesPage::Item> &ProcessesPage::columnSet()
{
    using Page = ProcessesPage;
    // A group row answers for all its members, a member row for its one process; the leader stands for the group
    // where one process has to.
    static const PageColumns<Page, Item> set({
        {{.id = kName, .title = QStringLiteral("Name"), .width = 300, .minWidth = 160, .canHide = false},
         [](const Page &page, const Item &item) {
             return item.isMember() ? page.memberName(item.process(), *item.group) : page.groupName(*item.group);
         },
         [](const Page &, const Item &item) {
             return SortKey::text(item.isMember() ? DisplayNames::title(item.process()) : item.group->title);
         }},
        {{.id = kStatus, .title = QStringLiteral("Status"), .width = 132, .minWidth = 60, .hiddenByDefault = true},
         [](const Page &page, const Item &item) {
             return ProcessCells::status(statusOf(item), page.isEfficient(item));
         },
         [](const Page &page, const Item &item) {
             return SortKey::text(page.statusCode(statusOf(item), page.isEfficient(item)));
         }},
        {{.id = kPid,
          .title = QStringLiteral("PID"),
          .width = 64,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const Item &item) { return plain(QString::number(item.process().pid)); },
         [](const Page &, const Item &item) { return SortKey::number(item.process().pid); }},
        {{.id = kCpu,
          .title = QStringLiteral("CPU"),
          .width = 74,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const Item &item) { return ProcessCells::cpu(cpuOf(item)); },
         [](const Page &, const Item &item) { return SortKey::number(cpuOf(item)); }},
        {{.id = kMemory,
          .title = QStringLiteral("Memory"),
          .width = 92,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &page, const Item &item) {
             return ProcessCells::memory(memoryOf(item), page.m_model.snapshot().system.memory.total);
         },
         [](const Page &, const Item &item) { return SortKey::number(static_cast<double>(memoryOf(item))); }},
        {{.id = kDisk,
          .title = QStringLiteral("Disk"),
          .width = 100,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const Item &item) { return ProcessCells::disk(diskOf(item), item.process()); },
         [](const Page &, const Item &item) { return SortKey::number(diskOf(item)); }},
        {{.id = kNetwork,
          .title = QStringLiteral("Network"),
          .width = 104,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const Item &item) { return ProcessCells::net(netOf(item)); },
         [](const Page &, const Item &item) { return SortKey::number(netOf(item)); }},
        {{.id = kGpu,
          .title = QStringLiteral("GPU"),
          .width = 66,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const Item &item) { return ProcessCells::gpu(gpuOf(item)); },
         [](const Page &, const Item &item) { return SortKey::number(gpuOf(item)); }},
        {{.id = kPower,
          .title = QStringLiteral("Power usage"),
          .width = 104,
          .minWidth = 44,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const Item &item) { return ProcessCells::power(powerOf(item)); },
         [](const Page &, const Item &item) { return SortKey::number(powerOf(item)); }},
        {{.id = kUser, .title = QStringLiteral("User"), .width = 90, .minWidth = 44, .hiddenByDefault = true},
         [](const Page &, const Item &item) { return plain(OutsideText::isolated(item.process().user)); },
         [](const Page &, const Item &item) { return SortKey::text(item.process().user); }},
    });
    return set;
}

const std::vector<GridColumn> &ProcessesPage::columns()
{
    return columnSet().grid();
}

ProcessesPage::ProcessesPage(AppModel &model, ProcessCommands commands, QObject *parent)
    : TablePageBase(model,
                    std::make_unique<GridTableController>(QStringLiteral("processes"), true, true, columns(), kCpu,
                                                          false, model.defaults(), model.clock()),
                    parent),
      m_commands(std::move(commands))
{}

ProcessesPage::~ProcessesPage() = default;

void ProcessesPage::loadView()
{
    GridTableController &table = grid();
    connect(&table, &GridTableController::selectedRowsChanged, this, [this] { notifyStateChange(); });
    connect(&table, &GridTableController::rowDoubleClicked, this, [this](const GridNode::Ptr &node) {
        if (node)
            doubleClicked(*node);
    });
    connect(&table, &GridTableController::deleteRequested, this, [this] { endTask(); });
    TablePageBase::loadView();
    rebuildOn(&AppModel::groupByTypeChanged);
}

std::optional<QString> ProcessesPage::typeSelectText(const GridNode &node) const
{
    return title(node);
}

QString ProcessesPage::noMatchText(const QString &query) const
{
    return QStringLiteral("No processes match \u201C%1\u201D.").arg(query);
}

// Rows

// The shown row objects a rebuild hands back with fresh payloads, so no id or node is made again and the table has
// nothing to swap: member rows by pid, and rows of groups without member rows by leader pid. Only while every pid is
// listed once: the table matches objects to rows by id, and could hand one pid's rows each other's processes.
struct ProcessesPage::ShownRows {
    GridNode::List members;
    PidSlots memberAt;
    GridNode::List singles;
    PidSlots singleAt;

    ShownRows(std::size_t members, std::size_t groups) : memberAt(members), singleAt(groups) {}

    void add(const GridNode::List &nodes)
    {
        for (const GridNode::Ptr &n : nodes) {
            if (n->kind == GridNode::Kind::section) {
                add(n->children);
                continue;
            }
            const Item *item = itemOf(*n);
            if (!item || item->isMember())
                continue;
            if (n->children.empty()) {
                if (singleAt.add(item->process().pid, singles.size()))
                    singles.push_back(n);
                continue;
            }
            for (const GridNode::Ptr &child : n->children) {
                const Item *member = itemOf(*child);
                if (member && member->isMember() && memberAt.add(member->process().pid, members.size()))
                    members.push_back(child);
            }
        }
    }

    // The shown object of this row, now carrying `item`; null when none stands for it.
    GridNode::Ptr take(const Item &item)
    {
        const bool member = item.isMember();
        const std::size_t at = (member ? memberAt : singleAt).find(item.process().pid);
        if (at == PidSlots::none)
            return nullptr;
        const GridNode::Ptr &n = (member ? members : singles)[at];
        Item *shown = std::any_cast<Item>(&n->payload);
        if (!shown || shown->group->id != item.group->id)
            return nullptr;
        *shown = item;
        return n;
    }
};

GridNode::Ptr ProcessesPage::node(const std::shared_ptr<const ProcessGroup> &group, ShownRows *shown) const
{
    const QString &q = query();
    const std::vector<ProcSample> &members = group->members;
    const bool all = q.isEmpty() || group->title.contains(q, Qt::CaseInsensitive);
    const auto matches = [&](const ProcSample &p) {
        return all || p.name.contains(q, Qt::CaseInsensitive) ||
               DisplayNames::title(p).contains(q, Qt::CaseInsensitive) || QString::number(p.pid) == q ||
               (p.path && p.path->contains(q, Qt::CaseInsensitive));
    };
    // The ids are made only for rows no shown object stands for.
    const auto make = [&](Item item, const auto &id) {
        if (shown)
            if (GridNode::Ptr n = shown->take(item))
                return n;
        return GridNode::make(id(), GridNode::Kind::row, std::move(item));
    };
    if (members.size() < 2) {
        if (members.empty() || !matches(members.front()))
            return nullptr;
        return make(Item{group, std::nullopt}, [&] { return group->id; });
    }
    GridNode::List children;
    children.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (matches(members[i]))
            children.push_back(
                make(Item{group, i}, [&] { return group->id + QLatin1Char('/') + QString::number(members[i].pid); }));
    }
    if (children.empty())
        return nullptr;
    return GridNode::make(group->id, GridNode::Kind::row, Item{group, std::nullopt}, std::move(children));
}

void ProcessesPage::rebuild()
{
    const std::int64_t start = UITiming::now();
    std::vector<std::shared_ptr<const ProcessGroup>> kept;
    const std::vector<ProcessGroup> &groups = m_model.groups();
    kept.reserve(groups.size());
    std::size_t listed = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].leader.status != ProcStatus::zombie) {
            kept.push_back(m_model.sharedGroup(i));
            listed += groups[i].members.size();
        }
    }
    std::optional<ShownRows> shown;
    if (grid().isViewLoaded() && !grid().roots().empty()) {
        // The pids the shown rows are found by: a member row's own, a one-process group row's leader's.
        PidSlots memberPids(listed);
        PidSlots leaderPids(kept.size());
        bool unique = true;
        for (const auto &group : kept) {
            if (group->members.size() < 2)
                unique = leaderPids.add(group->leader.pid, 0) && unique;
            else
                for (const ProcSample &p : group->members)
                    unique = memberPids.add(p.pid, 0) && unique;
        }
        if (unique) {
            shown.emplace(listed, kept.size());
            shown->add(grid().roots());
        }
    }

    GridNode::List roots;
    if (m_model.groupByType()) {
        for (ProcessSection section : allProcessSections) {
            GridNode::List nodes;
            for (const auto &group : kept)
                if (group->section == section)
                    if (GridNode::Ptr n = node(group, shown ? &*shown : nullptr))
                        nodes.push_back(std::move(n));
            if (nodes.empty())
                continue;
            const int count = static_cast<int>(nodes.size());
            roots.push_back(GridNode::make(QStringLiteral("section:%1").arg(rawValue(section)), GridNode::Kind::section,
                                           SectionTitle{corvint::title(section), count}, std::move(nodes)));
        }
    } else {
        for (const auto &group : kept)
            if (GridNode::Ptr n = node(group, shown ? &*shown : nullptr))
                roots.push_back(std::move(n));
    }
    UITiming::add("processes.tree", start);

    const std::int64_t updateStart = UITiming::now();
    grid().update(std::move(roots));
    UITiming::add("grid.update", updateStart);

    grid().setSummaries(summaries());
    notifyStateChange();
    UITiming::add("processes.rebuild(total)", start);
}

GridSummaries ProcessesPage::summaries() const
{
    const SystemStats &system = m_model.snapshot().system;
    const MemoryStats &memory = system.memory;
    const double used = memory.usedFraction();
    GridSummaries out;
    out.insert(kCpu, {Format::percent(system.cpu.total), system.cpu.total});
    out.insert(kMemory, {Format::percent(used), memory.pressureLevel >= 4 ? 1.0 : 0.0});
    out.insert(kDisk, {Format::throughput(system.disk.readRate + system.disk.writeRate), std::nullopt});
    out.insert(kNetwork, {Format::bitrate(system.networkSendRate() + system.networkReceiveRate()), std::nullopt});
    out.insert(kGpu, {Format::percent(system.gpu.utilization), system.gpu.utilization});
    return out;
}

// Cells

GridCell ProcessesPage::groupName(const ProcessGroup &group) const
{
    std::optional<QPixmap> icon;
    if (group.app)
        icon = Icons::forApp(*group.app);
    GridCell cell = ProcessCells::name(group.title, group.leader, icon);
    if (group.members.size() >= 2)
        cell.suffix = QStringLiteral("(%1)").arg(group.members.size());
    if (!group.app && group.title != group.leader.name)
        cell.secondary = OutsideText::isolated(group.leader.name);
    const bool efficient = m_model.isEfficient(group);
    const ProcStatus status = group.status();
    ProcessCells::badge(status, efficient, cell);
    if (m_model.quitRequests().count(group.leader.pid) && status != ProcStatus::notResponding)
        cell.secondary = QStringLiteral("Quitting\u2026");
    if (efficient && m_model.efficiencyPaused().count(group.id))
        cell.tooltip = QStringLiteral("Efficiency Mode, paused while you use it.");
    return cell;
}

GridCell ProcessesPage::memberName(const ProcSample &sample, const ProcessGroup &group) const
{
    const QString shown = DisplayNames::title(sample);
    GridCell cell = ProcessCells::name(shown, sample, std::nullopt);
    const QString pid = ProcessCells::pidNote(sample.pid);
    if (group.id.startsWith(QLatin1String("same:")))
        cell.secondary = pid;
    else if (shown != sample.name)
        cell.secondary = OutsideText::isolated(sample.name);
    else
        cell.secondary.reset();
    ProcessCells::badge(sample.status, m_model.isEfficient(sample.pid), cell);
    // Members often share a name: a screen reader tells them apart by what the PID column would show.
    if (cell.secondary != pid)
        ProcessCells::addNote(cell, pid);
    return cell;
}

GridCell ProcessesPage::cell(const GridNode &node, const QString &column) const
{
    if (const auto *section = std::any_cast<SectionTitle>(&node.payload)) {
        GridCell cell = plain(section->title);
        cell.suffix = QString::number(section->count);
        return cell;
    }
    const Item *item = itemOf(node);
    return item ? columnSet().cell(*this, *item, column) : GridCell{};
}

QString ProcessesPage::statusCode(ProcStatus status, bool efficient) const
{
    // Ascending puts the rows that need attention first.
    switch (status) {
    case ProcStatus::notResponding:
        return QStringLiteral("0");
    case ProcStatus::suspended:
        return QStringLiteral("1");
    case ProcStatus::zombie:
        return QStringLiteral("3");
    case ProcStatus::running:
        break;
    }
    return efficient ? QStringLiteral("2") : QStringLiteral("4");
}

SortKey ProcessesPage::sortKey(const GridNode &node, const QString &column) const
{
    const Item *item = itemOf(node);
    std::optional<SortKey> key = item ? columnSet().sortKey(*this, *item, column) : std::nullopt;
    return key ? *std::move(key) : SortKey::text(node.id);
}

QString ProcessesPage::title(const GridNode &node) const
{
    if (const Item *item = itemOf(node))
        return item->isMember() ? DisplayNames::title(item->process()) : item->group->title;
    if (const auto *section = std::any_cast<SectionTitle>(&node.payload))
        return section->title;
    return {};
}

// Selection and actions

std::vector<ProcessesPage::Item> ProcessesPage::selectedItems() const
{
    return itemsOf(grid().selectedNodes());
}

std::optional<ProcessGroup> ProcessesPage::selectedGroup() const
{
    const std::vector<Item> items = selectedItems();
    if (items.size() != 1 || items.front().isMember())
        return std::nullopt;
    return *items.front().group;
}

bool ProcessesPage::isSuspended(const Item &item) const
{
    return statusOf(item) == ProcStatus::suspended;
}

bool ProcessesPage::isEfficient(const Item &item) const
{
    return item.isMember() ? m_model.isEfficient(item.process().pid) : m_model.isEfficient(*item.group);
}

bool ProcessesPage::allSuspended() const
{
    const std::vector<Item> items = selectedItems();
    return !items.empty() && std::all_of(items.begin(), items.end(), [&](const Item &i) { return isSuspended(i); });
}

bool ProcessesPage::allEfficient() const
{
    const std::vector<Item> items = selectedItems();
    return !items.empty() && std::all_of(items.begin(), items.end(), [&](const Item &i) { return isEfficient(i); });
}

bool ProcessesPage::allMine() const
{
    for (const Item &item : selectedItems())
        for (const ProcSample &p : item.members())
            if (!p.isCurrentUser)
                return false;
    return true;
}

std::vector<std::int32_t> ProcessesPage::selectedPids() const
{
    std::vector<std::int32_t> pids;
    for (const Item &item : selectedItems())
        pids.push_back(item.process().pid);
    return pids;
}

void ProcessesPage::endTask()
{
    for (const Item &item : selectedItems()) {
        if (item.isMember())
            m_model.endProcesses({item.process()}, item.actionTitle(), false, std::nullopt);
        else
            m_model.endTask(*item.group);
    }
}

void ProcessesPage::forceQuitSelected()
{
    for (const Item &item : selectedItems()) {
        if (item.isMember())
            m_model.endProcesses({item.process()}, item.actionTitle(), false, true);
        else
            m_model.forceQuit(*item.group);
    }
}

void ProcessesPage::toggleEfficiency()
{
    const std::vector<Item> items = selectedItems();
    const bool on = !allEfficient();
    for (const Item &item : items) {
        if (item.isMember())
            m_model.setEfficiency(std::vector<ProcSample>{item.process()}, on, item.actionTitle());
        else
            m_model.setEfficiency(*item.group, on);
    }
}

void ProcessesPage::suspendSelected()
{
    const std::vector<Item> items = selectedItems();
    const bool resume = allSuspended();
    for (const Item &item : items)
        m_model.suspend(item.members(), item.actionTitle(), resume);
}

void ProcessesPage::resumeSelected()
{
    for (const Item &item : selectedItems())
        m_model.suspend(item.members(), item.actionTitle(), true);
}

void ProcessesPage::selectFirstApp()
{
    const ProcessGroup *best = nullptr;
    for (const ProcessGroup &group : m_model.groups())
        if (group.section == ProcessSection::apps && (!best || group.members.size() > best->members.size()))
            best = &group;
    if (!best)
        return;
    const QString id = best->id;
    grid().select(id);
    grid().expandAll(false);
    for (const GridNode::Ptr &selected : grid().selectedNodes())
        if (selected->id == id)
            if (GridOutlineView *outline = grid().outline())
                outline->expand(grid().model()->indexOf(selected.get()));
    notifyStateChange();
}

std::vector<ToolbarAction> ProcessesPage::toolbarActions() const
{
    // The window holds on to the actions; they reach the page only while it lives.
    QPointer<ProcessesPage> self(const_cast<ProcessesPage *>(this));
    ToolbarAction end;
    end.id = QStringLiteral("end");
    end.title = QStringLiteral("End Task");
    end.symbol = QStringLiteral("xmark.circle");
    end.tooltip = QStringLiteral("Quit the selected app or end the process (%1)").arg(Keys::text(Keys::end()));
    end.isEnabled = [self] { return self && !self->selectedItems().empty(); };
    end.perform = [self] {
        if (self)
            self->endTask();
    };

    const auto resuming = [self] { return self && self->allSuspended(); };
    ToolbarAction efficiency;
    efficiency.id = QStringLiteral("efficiency");
    efficiency.title = QStringLiteral("Efficiency Mode");
    efficiency.symbol = QStringLiteral("leaf");
    efficiency.tooltip =
        QStringLiteral("Slow it down while you're not using it: a quarter of the processor, at background priority");
    efficiency.isEnabled = [self] { return self && !self->selectedItems().empty() && self->allMine(); };
    efficiency.isOn = [self] { return self && self->allEfficient() && !self->allSuspended(); };
    efficiency.label = [resuming] {
        return resuming() ? std::pair(QStringLiteral("Resume"), QStringLiteral("play.circle"))
                          : std::pair(QStringLiteral("Efficiency Mode"), QStringLiteral("leaf"));
    };
    efficiency.perform = [self, resuming] {
        if (!self)
            return;
        if (resuming())
            self->resumeSelected();
        else
            self->toggleEfficiency();
    };
    return {end, efficiency};
}

std::unique_ptr<QMenu> ProcessesPage::menu(const GridNode::List &nodes)
{
    const std::vector<Item> items = itemsOf(nodes);
    if (items.empty())
        return nullptr;
    QPointer<ProcessesPage> self(this);
    AppModel *model = &m_model;
    MenuBuilder menu;

    const Item &first = items.front();
    if (items.size() == 1 && !first.isMember() && first.group->app) {
        const std::shared_ptr<const ProcessGroup> group = first.group;
        if (group->app->kind == AppInfo::Kind::regular)
            menu.item(QStringLiteral("Switch To"), QStringLiteral("macwindow"), true, false,
                      [switchTo = m_commands.switchTo, pid = group->app->pid] { switchTo(pid); });
        menu.item(QStringLiteral("End Task"), QStringLiteral("xmark.circle"), Keys::end(), true, false, [self] {
            if (self)
                self->endTask();
        });
        menu.item(QStringLiteral("Force Quit"), QStringLiteral("xmark.octagon"), true, false,
                  [model, group] { model->forceQuit(*group); });
        menu.item(QStringLiteral("Restart"), QStringLiteral("arrow.clockwise"), true, false,
                  [model, group] { model->restart(*group); });
    } else {
        const QString endTitle =
            items.size() == 1 ? QStringLiteral("End Task") : QStringLiteral("End %1 Tasks").arg(items.size());
        menu.item(endTitle, QStringLiteral("xmark.circle"), Keys::end(), true, false, [self] {
            if (self)
                self->endTask();
        });
        if (items.size() == 1)
            menu.item(QStringLiteral("Force Quit"), QStringLiteral("xmark.octagon"), true, false,
                      [model, item = first] { model->endProcesses(item.members(), item.actionTitle(), false, true); });
    }

    menu.separator();
    const bool mine = allMine();
    const bool suspended = allSuspended();
    ProcessMenuItems::efficiencyAndSuspend(
        menu, mine, allEfficient(), suspended,
        [self] {
            if (self)
                self->toggleEfficiency();
        },
        [model, items, suspended] {
            for (const Item &item : items)
                model->suspend(item.members(), item.actionTitle(), suspended);
        });

    if (items.size() == 1) {
        const ProcSample p = first.process();
        menu.separator();
        ProcessMenuItems::reveal(menu, m_commands, p.path);
        ProcessMenuItems::searchOnline(menu, m_commands, p);
        ProcessMenuItems::goToDetails(menu, m_model, p.pid);
        ProcessMenuItems::properties(menu, m_commands, p);
    }
    return std::unique_ptr<QMenu>(menu.build());
}

void ProcessesPage::doubleClicked(const GridNode &node) const
{
    const Item *item = itemOf(node);
    if (!item)
        return;
    if (!item->isMember() && item->group->app && item->group->app->kind == AppInfo::Kind::regular) {
        m_commands.switchTo(item->group->app->pid);
        return;
    }
    m_commands.showProperties(item->process());
}

} // namespace corvint
