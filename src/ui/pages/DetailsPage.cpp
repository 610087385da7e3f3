/*
 * Lists the snapshot's processes one per row and acts on the selected ones. rebuild() filters the
 * snapshot into nodes that share the model's samples, and the grid asks cell() and sortKey() for
 * what each column shows and sorts by. Toolbar, menu and keys work on copies of the samples and
 * call the model; a priority change instead runs in the background and reports back on the main
 * queue. A process handed over in the model's pendingDetailsPid is selected once the page shows.
 */
#include "ui/pages/DetailsPage.h"

#include "core/DisplayNames.h"
#include "core/Format.h"
#include "core/FriendlyNames.h"
#include "core/OutsideText.h"
#include "core/UITiming.h"
#include "model/AppModel.h"
#include "platform/MainQueue.h"
#include "ui/kit/Keys.h"
#include "ui/kit/MenuBuilder.h"
#include "ui/shared/PidSlots.h"
#include "ui/shared/ProcessCells.h"
#include "ui/shared/ProcessMenuItems.h"
#include "ui/shared/ProcessTexts.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace corvint {

namespace {

const QString kName = QStringLiteral("name");
const QString kPid = QStringLiteral("pid");
const QString kStatus = QStringLiteral("status");
const QString kUser = QStringLiteral("user");
const QString kCpu = QStringLiteral("cpu");
const QString kCpuTime = QStringLiteral("cputime");
const QString kMemory = QStringLiteral("memory");
const QString kThreads = QStringLiteral("threads");
const QString kDisk = QStringLiteral("disk");
const QString kNetwork = QStringLiteral("network");
const QString kGpu = QStringLiteral("gpu");
const QString kPower = QStringLiteral("power");
const QString kArch = QStringLiteral("arch");
const QString kPpid = QStringLiteral("ppid");
const QString kNice = QStringLiteral("nice");
const QString kAbout = QStringLiteral("about");
const QString kPath = QStringLiteral("path");

// Below this the kernel refuses, above it clamps: a choice outside would never show its check mark.
constexpr int kLowestNice = -20;
constexpr int kHighestNice = 19;

// The table copies payloads freely: a row shares its process with the model's snapshot.
using Row = std::shared_ptr<const ProcSample>;

// Null for a node that holds no process. The sample belongs to the node and rebuild() may swap it
// for a newer one, so whatever acts later must copy it rather than keep this pointer.
const ProcSample *processOf(const GridNode &node)
{
    const Row *row = std::any_cast<Row>(&node.payload);
    return row ? row->get() : nullptr;
}

// Copies the samples in the order of the nodes, so that menus and background work keep theirs
// through later snapshots. Nodes without a process are skipped, so the result can be shorter than
// the list, or empty.
std::vector<ProcSample> processesOf(const GridNode::List &nodes)
{
    std::vector<ProcSample> out;
    out.reserve(nodes.size());
    for (const GridNode::Ptr &node : nodes)
        if (const ProcSample *p = processOf(*node))
            out.push_back(*p);
    return out;
}

GridCell plain(QString text, bool secondary = false)
{
    GridCell cell;
    cell.text = std::move(text);
    if (secondary)
        cell.textColor = CellColor::secondaryLabel();
    return cell;
}

// True for an empty list as well, as all_of is: callers rule that out first.
bool allMine(const std::vector<ProcSample> &processes)
{
    return std::all_of(processes.begin(), processes.end(), [](const ProcSample &p) { return p.isCurrentUser; });
}

// Kept in one place so that the cell and the sort key use the same word.
QString translatedWord()
{
    return QStringLiteral("Intel (Rosetta)");
}

QString archWord(const ProcSample &p)
{
    return p.isTranslated ? translatedWord() : ProcessTexts::hostArchitecture();
}

// Looks the process up by its name alone; the Description column has its own fallback for names
// not found.
std::optional<QString> description(const ProcSample &p)
{
    if (const auto entry = FriendlyNames::lookup(p.name))
        return entry->about;
    return std::nullopt;
}

} // namespace

// Each entry joins a column's description, the function that makes its cell and the one that makes
// its sort key. The set is static and shared by all pages, so these functions get the page as an
// argument. Number columns sort by the number and not by the text shown: ascending, 9 comes before
// 10, where their texts would fall the other way round.
const PageColumns<DetailsPage, ProcSample> &DetailsPage::columnSet()
{
    using Page = DetailsPage;
    static const PageColumns<Page, ProcSample> set({
        {{.id = kName, .title = QStringLiteral("Name"), .width = 260, .minWidth = 140, .canHide = false},
         [](const Page &, const ProcSample &p) {
             GridCell cell = ProcessCells::name(p.name, p, std::nullopt);
             if (p.status == ProcStatus::notResponding) {
                 cell.secondary = QStringLiteral("Not responding");
                 cell.secondaryColor = CellColor::critical();
             }
             // Many rows share a name ("bash"): a screen reader tells them apart by the PID whether or not its
             // column shows.
             ProcessCells::addNote(cell, ProcessCells::pidNote(p.pid));
             return cell;
         },
         [](const Page &, const ProcSample &p) { return SortKey::text(p.name); }},
        {{.id = kPid,
          .title = QStringLiteral("PID"),
          .width = 64,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true},
         [](const Page &, const ProcSample &p) { return plain(QString::number(p.pid)); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.pid); }},
        {{.id = kStatus, .title = QStringLiteral("Status"), .width = 132, .minWidth = 44},
         [](const Page &page, const ProcSample &p) {
             return ProcessCells::status(p.status, page.m_model.isEfficient(p.pid));
         },
         [](const Page &page, const ProcSample &p) {
             // Ascending puts stopped and troubled processes first, then those in Efficiency Mode.
             if (p.status != ProcStatus::running)
                 return SortKey::text(QStringLiteral("a"));
             // Reached by running processes only, so a suspended one in Efficiency Mode still
             // sorts under "a".
             return SortKey::text(page.m_model.isEfficient(p.pid) ? QStringLiteral("b") : QStringLiteral("c"));
         }},
        {{.id = kUser, .title = QStringLiteral("User"), .width = 96, .minWidth = 44},
         [](const Page &, const ProcSample &p) { return plain(OutsideText::isolated(p.user), !p.isCurrentUser); },
         [](const Page &, const ProcSample &p) { return SortKey::text(p.user); }},
        {{.id = kCpu,
          .title = QStringLiteral("CPU"),
          .width = 66,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const ProcSample &p) { return ProcessCells::cpu(p.cpu); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.cpu); }},
        {{.id = kCpuTime,
          .title = QStringLiteral("CPU time"),
          .width = 86,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) {
             // Where the process was not read in detail a dash stands for the time, so that an
             // unknown figure is not taken for zero. The sort key takes the number as it is.
             return p.detailed ? plain(Format::cpuTime(p.cpuTime)) : ProcessCells::dash();
         },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.cpuTime); }},
        {{.id = kMemory,
          .title = QStringLiteral("Memory"),
          .width = 90,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &page, const ProcSample &p) {
             return ProcessCells::memory(p.memory, page.m_model.snapshot().system.memory.total);
         },
         [](const Page &, const ProcSample &p) { return SortKey::number(static_cast<double>(p.memory)); }},
        {{.id = kThreads,
          .title = QStringLiteral("Threads"),
          .width = 70,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) {
             // A count of zero or less leaves the cell empty.
             return plain(p.threads > 0 ? QString::number(p.threads) : QString());
         },
         [](const Page &, const ProcSample &p) { return SortKey::number(static_cast<double>(p.threads)); }},
        {{.id = kDisk,
          .title = QStringLiteral("Disk"),
          .width = 84,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true},
         [](const Page &, const ProcSample &p) { return ProcessCells::disk(p.diskRate(), p); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.diskRate()); }},
        {{.id = kNetwork,
          .title = QStringLiteral("Network"),
          .width = 86,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) { return ProcessCells::net(p.netRate()); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.netRate()); }},
        {{.id = kGpu,
          .title = QStringLiteral("GPU"),
          .width = 62,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .heat = true,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) { return ProcessCells::gpu(p.gpu); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.gpu); }},
        {{.id = kPower,
          .title = QStringLiteral("Power usage"),
          .width = 100,
          .minWidth = 44,
          .heat = true,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) { return ProcessCells::power(p.energyImpact); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.energyImpact); }},
        {{.id = kArch, .title = QStringLiteral("Architecture"), .width = 96, .minWidth = 44},
         [](const Page &, const ProcSample &p) {
             // An untranslated process shows the host's architecture in the secondary colour; a
             // translated one keeps the normal colour and gets a tooltip, so it stands out in the
             // column.
             if (!p.isTranslated)
                 return plain(archWord(p), true);
             GridCell cell = plain(translatedWord());
             cell.tooltip = QStringLiteral("Running through Rosetta translation, which uses more CPU and battery.");
             return cell;
         },
         [](const Page &, const ProcSample &p) { return SortKey::text(archWord(p)); }},
        {{.id = kPpid,
          .title = QStringLiteral("Parent"),
          .width = 64,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) { return plain(QString::number(p.ppid)); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.ppid); }},
        {{.id = kNice,
          .title = QStringLiteral("Priority"),
          .width = 100,
          .minWidth = 44,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) { return plain(priorityWord(p.nice), true); },
         [](const Page &, const ProcSample &p) { return SortKey::number(p.nice); }},
        {{.id = kAbout, .title = QStringLiteral("Description"), .width = 208, .minWidth = 44},
         [](const Page &, const ProcSample &p) {
             // A description known for the name comes first, then the bundle's name from the path,
             // then empty text, which also gets no tooltip.
             GridCell cell = plain(OutsideText::isolated(description(p).value_or(
                                       DisplayNames::bundleName(p.path, p.uid).value_or(QString()))),
                                   true);
             if (!cell.text.isEmpty())
                 cell.tooltip = cell.text;
             return cell;
         },
         [](const Page &, const ProcSample &p) { return SortKey::text(description(p).value_or(QStringLiteral("~"))); }},
        {{.id = kPath, .title = QStringLiteral("Path"), .width = 320, .minWidth = 44, .hiddenByDefault = true},
         [](const Page &, const ProcSample &p) {
             GridCell cell = plain(OutsideText::isolated(p.path.value_or(QString())), true);
             if (p.path)
                 cell.tooltip = cell.text;
             return cell;
         },
         [](const Page &, const ProcSample &p) { return SortKey::text(p.path.value_or(QStringLiteral("~"))); }},
    });
    return set;
}

const std::vector<GridColumn> &DetailsPage::columns()
{
    return columnSet().grid();
}

// The choices of the Set Priority menu, in menu order, with the nice value each one sets. None is
// negative, so the menu offers no raised priority. The words are not those of the Priority column:
// both Low (10) and Lowest (19) read "Low" there.
const std::vector<std::pair<QString, int>> &DetailsPage::priorities()
{
    static const std::vector<std::pair<QString, int>> table = {
        {QStringLiteral("Normal"), 0},
        {QStringLiteral("Below Normal"), 5},
        {QStringLiteral("Low"), 10},
        {QStringLiteral("Lowest"), kHighestNice},
    };
    return table;
}

// Sorts a nice value into bands, tested from the lowest up, so each test relies on those before
// it. -11 is High, -10 still Above normal, 5 Below normal and 6 already Low; changing the order
// would make the later bands swallow the earlier ones or the reverse.
QString DetailsPage::priorityWord(std::int32_t nice)
{
    if (nice < -10)
        return QStringLiteral("High");
    if (nice < 0)
        return QStringLiteral("Above normal");
    if (nice == 0)
        return QStringLiteral("Normal");
    if (nice <= 5)
        return QStringLiteral("Below normal");
    return QStringLiteral("Low");
}

DetailsPage::DetailsPage(AppModel &model, ProcessCommands commands, Runner background, QObject *parent)
    : TablePageBase(model,
                    std::make_unique<GridTableController>(QStringLiteral("details"), false, false, columns(), kName,
                                                          true, model.defaults(), model.clock()),
                    parent),
      m_commands(std::move(commands)),
      m_background(std::move(background))
{
    // An empty runner is replaced by Qt's global thread pool, so setPriority() can call it without
    // a test. A caller may pass one that runs the work in another way.
    if (!m_background)
        m_background = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
}

DetailsPage::~DetailsPage() = default;

// The signals are connected before the base class loads the view, so any the table sends while
// loading already reach the page.
void DetailsPage::loadView()
{
    GridTableController &table = grid();
    connect(&table, &GridTableController::selectedRowsChanged, this, [this] { notifyStateChange(); });
    connect(&table, &GridTableController::rowDoubleClicked, this, [this](const GridNode::Ptr &node) {
        // The node is tested before it is looked into, as the signal's pointer may be null.
        if (const ProcSample *p = node ? processOf(*node) : nullptr)
            m_commands.showProperties(*p);
    });
    // Takes the same path as the toolbar's End Task, so both treat the selection alike.
    connect(&table, &GridTableController::deleteRequested, this, [this] { endSelected(false, std::nullopt); });
    TablePageBase::loadView();
}

std::optional<QString> DetailsPage::typeSelectText(const GridNode &node) const
{
    if (const ProcSample *p = processOf(node))
        return p->name;
    return std::nullopt;
}

QString DetailsPage::noMatchText(const QString &query) const
{
    return QStringLiteral("No processes match \u201C%1\u201D.").arg(query);
}

// Works in three passes: pick the snapshot's processes that match the search, note where each
// shown pid stands, then build the list in snapshot order, reusing shown nodes. If 10 and 20 are
// shown and the snapshot holds 20 and 30, the node of 20 stays and gets the new sample, 30 gets a
// new node and 10 is gone.
void DetailsPage::rebuild()
{
    const std::int64_t start = UITiming::now();
    const QString &q = query();
    const std::vector<ProcSample> &processes = m_model.snapshot().processes;
    std::vector<std::size_t> listed;
    listed.reserve(processes.size());
    PidSlots pids(processes.size());
    bool unique = true;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const ProcSample &p = processes[i];
        // Name, title and path match on any part, ignoring case, but the PID only as a whole: "12"
        // finds process 12, and process 123 only if one of its texts contains "12". The path is
        // tested for presence before it is read.
        if (!q.isEmpty() && !p.name.contains(q, Qt::CaseInsensitive) &&
            !DisplayNames::title(p).contains(q, Qt::CaseInsensitive) && QString::number(p.pid) != q &&
            !(p.path && p.path->contains(q, Qt::CaseInsensitive)))
            continue;
        listed.push_back(i);
        // add() stands before the && so that it still runs for the remaining pids once a repeat
        // has made the flag false.
        unique = pids.add(p.pid, i) && unique;
    }
    // A process still listed gets its shown row object back with the fresh sample, so no id or node is made again
    // and the table has nothing to swap. Only while every pid is listed once: the table matches objects to rows by
    // id, and could hand one pid's rows each other's samples.
    static const GridNode::List none;
    // With a repeated pid, or before the view is loaded, the shown list counts as empty and every
    // row below gets a new node.
    const GridNode::List &shown = unique && grid().isViewLoaded() ? grid().roots() : none;
    // Maps each shown pid to its position, so that finding a row again does not mean searching the
    // whole shown list for every process.
    PidSlots previous(shown.size());
    for (std::size_t at = 0; at < shown.size(); ++at)
        if (const ProcSample *p = processOf(*shown[at]))
            previous.add(p->pid, at);
    GridNode::List rows;
    rows.reserve(listed.size());
    for (const std::size_t i : listed) {
        const std::int32_t pid = processes[i].pid;
        if (const std::size_t at = previous.find(pid); at != PidSlots::none) {
            // The payload surely holds a Row, since the pid was found through one, so the result
            // of any_cast needs no test. The assignment replaces the shared pointer inside the
            // node the table already shows; the old sample is not altered, and anyone still
            // sharing it keeps it as it was.
            const GridNode::Ptr &node = shown[at];
            *std::any_cast<Row>(&node->payload) = m_model.sharedProcess(i);
            rows.push_back(node);
        } else {
            // The id is the pid as text, the form selectPending() looks for.
            rows.push_back(GridNode::make(QString::number(pid), GridNode::Kind::row, m_model.sharedProcess(i)));
        }
    }
    UITiming::add("details.rows", start);
    const std::int64_t updateStart = UITiming::now();
    // The last step that may touch the nodes: the shown list is the grid's own, and references
    // into it must not be used after this call.
    grid().update(std::move(rows));
    UITiming::add("grid.update", updateStart);
    // Comes after the update, because the toolbar's states are read from the selected rows, and
    // those may have gone or carry new samples.
    notifyStateChange();
    UITiming::add("details.rebuild(total)", start);
}

void DetailsPage::pageDidAppear()
{
    TablePageBase::pageDidAppear();
    selectPending();
}

// A process handed over while the page shows is selected at once rather than on some later visit.
void DetailsPage::pageShownAgain()
{
    // The list may be older than the process: it stands still while the window is closed, and the tray hands over
    // processes then.
    if (m_model.pendingDetailsPid)
        rebuild();
    // Comes after the rebuild, so that a process newer than the old list has a row to be selected.
    selectPending();
}

// Takes the pid and clears the request in one step, so that a later showing leaves the user's own
// selection alone.
void DetailsPage::selectPending()
{
    // Used up whether or not the process is still there.
    if (const std::optional<std::int32_t> pid = std::exchange(m_model.pendingDetailsPid, std::nullopt))
        grid().select(QString::number(*pid));
}

// Cells

GridCell DetailsPage::cell(const GridNode &node, const QString &column) const
{
    const ProcSample *p = processOf(node);
    return p ? columnSet().cell(*this, *p, column) : GridCell{};
}

SortKey DetailsPage::sortKey(const GridNode &node, const QString &column) const
{
    const ProcSample *p = processOf(node);
    std::optional<SortKey> key = p ? columnSet().sortKey(*this, *p, column) : std::nullopt;
    // Without a process or a key for the column, the node's id decides.
    return key ? *std::move(key) : SortKey::text(node.id);
}

// Selection and actions

std::vector<ProcSample> DetailsPage::selectedProcesses() const
{
    // Copies, so that an action keeps working on the processes it began with even if a rebuild
    // replaces the rows' samples meanwhile.
    return processesOf(grid().selectedNodes());
}

// One process gives its name, three give "3 processes". An empty list would give "0 processes", so
// callers leave before that.
QString DetailsPage::titleFor(const std::vector<ProcSample> &processes)
{
    if (processes.size() == 1)
        return processes.front().name;
    return QStringLiteral("%1 processes").arg(processes.size());
}

// False for an empty list, where all_of alone would say true: with nothing selected, the toolbar's
// Efficiency Mode must not show as on.
bool DetailsPage::allEfficient(const std::vector<ProcSample> &processes) const
{
    return !processes.empty() && std::all_of(processes.begin(), processes.end(),
                                             [this](const ProcSample &p) { return m_model.isEfficient(p.pid); });
}

// Follows the same rule for an empty list. A single process that is not suspended makes the answer
// false.
bool DetailsPage::allSuspended(const std::vector<ProcSample> &processes)
{
    return !processes.empty() && std::all_of(processes.begin(), processes.end(),
                                             [](const ProcSample &p) { return p.status == ProcStatus::suspended; });
}

bool DetailsPage::allEfficient() const
{
    return allEfficient(selectedProcesses());
}

bool DetailsPage::allSuspended() const
{
    return allSuspended(selectedProcesses());
}

// Reads the selection once, so that the list and its title agree. Does nothing without a
// selection, which the delete key can bring about. The choice of force is handed on as given:
// empty leaves it open, true comes from Force Quit.
void DetailsPage::endSelected(bool tree, std::optional<bool> force)
{
    const std::vector<ProcSample> processes = selectedProcesses();
    if (!processes.empty())
        m_model.endProcesses(processes, titleFor(processes), tree, force);
}

// Switches off only when every selected process is already efficient. With two of three on, the
// test is false and the mode is set for all three, so a mixed selection becomes uniform in one
// step.
void DetailsPage::toggleEfficiency()
{
    const std::vector<ProcSample> processes = selectedProcesses();
    if (!processes.empty())
        m_model.setEfficiency(processes, !allEfficient(processes), titleFor(processes));
}

// The last argument is true only if all the selected processes are suspended, so a mixed selection
// is handled like a running one.
void DetailsPage::suspendSelected()
{
    const std::vector<ProcSample> processes = selectedProcesses();
    if (!processes.empty())
        m_model.suspend(processes, titleFor(processes), allSuspended(processes));
}

// Sets the processes one after the other on the background runner and stops at the first failure:
// those before it keep the new priority, those after it are not tried. The outcome then goes to
// the main queue, where the page reports the error and asks for a new sample.
void DetailsPage::setPriority(const std::vector<ProcSample> &processes, int nice)
{
    // Carries the first error and the name of its process from the background work to the main
    // thread.
    struct Failure {
        ActionError error;
        QString name;
    };
    // Brings a value from outside the range to its nearest end: 25 becomes 19 and -30 becomes -20.
    const int value = std::clamp(nice, kLowestNice, kHighestNice);
    QPointer<DetailsPage> self(this);
    // An administrator prompt may be up for minutes: the window keeps drawing meanwhile.
    m_background([self, processes, value, setNice = m_commands.setNice] {
        // The work uses only what was captured by value and no member of the page, which may be
        // destroyed while it runs. It passes the guarded pointer on without looking through it.
        std::optional<Failure> failure;
        for (const ProcSample &p : processes) {
            // A result that holds something is the error; an empty one means success.
            if (ActionResult result = setNice(ProcessTarget(p), value)) {
                failure = Failure{*result, p.name};
                break;
            }
        }
        // Names the application as the receiver, since the page may no longer exist. Testing the
        // pointer and calling the model are left to the posted function, so they happen on the
        // main thread and not in the worker.
        MainQueue::post(QCoreApplication::instance(), [self, failure] {
            if (!self)
                return;
            if (failure)
                self->m_model.fail(failure->error, QStringLiteral("Couldn't change the priority of ") +
                                                       OutsideText::isolated(failure->name));
            // Done after a failure too, because processes before the failing one may already have
            // changed.
            self->m_model.sampler().refreshNow();
        });
    });
}

// The states are functions and not values, so an action handed out once still follows the
// selection. The cast is needed because this method is const while the actions change the page.
std::vector<ToolbarAction> DetailsPage::toolbarActions() const
{
    // The window holds on to the actions; they reach the page only while it lives.
    QPointer<DetailsPage> self(const_cast<DetailsPage *>(this));
    ToolbarAction end;
    end.id = QStringLiteral("end");
    end.title = QStringLiteral("End Task");
    end.symbol = QStringLiteral("xmark.circle");
    end.tooltip = QStringLiteral("End the selected process (%1)").arg(Keys::text(Keys::end()));
    end.isEnabled = [self] { return self && !self->selectedProcesses().empty(); };
    end.perform = [self] {
        if (self)
            self->endSelected(false, std::nullopt);
    };

    ToolbarAction efficiency;
    efficiency.id = QStringLiteral("efficiency");
    efficiency.title = QStringLiteral("Efficiency Mode");
    efficiency.symbol = QStringLiteral("leaf");
    efficiency.tooltip = QStringLiteral("Run it at background priority with its disk use throttled");
    efficiency.isEnabled = [self] {
        if (!self)
            return false;
        const std::vector<ProcSample> processes = self->selectedProcesses();
        // The test for an empty list comes first, as allMine() is true for none. One process of
        // another user is enough to disable the action.
        return !processes.empty() && allMine(processes);
    };
    efficiency.isOn = [self] { return self && self->allEfficient(); };
    efficiency.perform = [self] {
        if (self)
            self->toggleEfficiency();
    };
    return {end, efficiency};
}

// Builds the menu for the processes of the given nodes; null when none of them holds one. Apart
// from the three ways of ending, the actions keep copies of these samples, so they act on the
// processes the menu was opened for, even if the selection or the snapshot changes while it is
// open.
std::unique_ptr<QMenu> DetailsPage::menu(const GridNode::List &nodes)
{
    const std::vector<ProcSample> processes = processesOf(nodes);
    if (processes.empty())
        return nullptr;
    QPointer<DetailsPage> self(this);
    // The efficiency and suspend actions need the model but not the page, so they hold its
    // address, and the model must outlive the menu.
    AppModel *model = &m_model;
    const QString title = titleFor(processes);
    // Both states are taken once here and serve the menu's look as well as its actions, so a
    // choice does what the menu showed when it was opened.
    const bool efficient = allEfficient(processes);
    const bool suspended = allSuspended(processes);
    const bool mine = allMine(processes);
    MenuBuilder menu;

    // These three read the selection when chosen, as the toolbar and the Process menu do.
    const auto end = [self](bool tree, std::optional<bool> force) {
        return [self, tree, force] {
            if (self)
                self->endSelected(tree, force);
        };
    };
    menu.item(QStringLiteral("End Task"), QStringLiteral("xmark.circle"), Keys::end(), true, false,
              end(false, std::nullopt));
    menu.item(QStringLiteral("End Process Tree"), QStringLiteral("xmark.bin"), true, false, end(true, std::nullopt));
    menu.item(QStringLiteral("Force Quit"), QStringLiteral("xmark.octagon"), true, false, end(false, true));
    menu.separator();

    ProcessMenuItems::efficiencyAndSuspend(
        menu, mine, efficient, suspended,
        [model, processes, efficient, title] { model->setEfficiency(processes, !efficient, title); },
        [model, processes, suspended, title] { model->suspend(processes, title, suspended); });

    MenuBuilder &priority = menu.submenu(QStringLiteral("Set Priority"), QStringLiteral("dial.medium"));
    for (const auto &[choice, value] : priorities()) {
        // A check mark needs a single process and an exact match: at nice 5 Below Normal is
        // checked, at 3 no choice is, although the Priority column reads "Below normal" for both.
        const bool on = processes.size() == 1 && processes.front().nice == value;
        // The value is captured under its own name to get a copy of the structured binding, which
        // belongs to this turn of the loop.
        priority.item(choice, QString(), true, on, [self, processes, value = value] {
            if (self)
                self->setPriority(processes, value);
        });
    }

    if (processes.size() == 1) {
        // Refers into the local list, which is gone once this method returns; that is why Copy PID
        // captures the number and not the sample.
        const ProcSample &p = processes.front();
        menu.separator();
        ProcessMenuItems::reveal(menu, m_commands, p.path);
        ProcessMenuItems::searchOnline(menu, m_commands, p);
        menu.item(QStringLiteral("Copy PID"), QStringLiteral("doc.on.doc"), true, false,
                  [pid = p.pid] { QGuiApplication::clipboard()->setText(QString::number(pid)); });
        ProcessMenuItems::properties(menu, m_commands, p);
    }
    // Ownership of the finished menu goes to the caller.
    return std::unique_ptr<QMenu>(menu.build());
}

} // namespace corvint
