/*
 * Lists the system's services in a table and starts, stops or restarts the selected ones. The
 * model holds the list: when it signals a change, rebuild() turns the services that pass the
 * filter and the search into grid nodes, and the grid later asks for cells and sort keys by node
 * and column. A verb from the toolbar or the row menu goes through run(), which copies the
 * selection, then step(), which handles one service and calls itself from the model's callback for
 * the next, and ends in finishRun(). The m_running flag spans that whole chain and keeps a second
 * one from starting. Callbacks that can fire later hold the page through a QPointer and do nothing
 * once it is gone.
 */
#include "ui/pages/ServicesPage.h"

#include "core/Clock.h"
#include "core/DisplayNames.h"
#include "core/FriendlyNames.h"
#include "core/OutsideText.h"
#include "core/ProcessActions.h"
#include "model/AppModel.h"
#include "platform/PlatformWords.h"
#include "platform/WindowApps.h"
#include "platform/Workspace.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MenuBuilder.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <any>

namespace corvint {

namespace {

using Verb = ServicesLoader::Verb;

// Seconds between the end of a run and the reload of the list.
constexpr double kReloadAfterRun = 0.6;
// Seconds between a successful stop and the check for a restart. It is longer than
// kReloadAfterRun, so after the last stop of a run the ordinary reload is requested about one
// second before this check.
constexpr double kStayedStoppedCheck = 1.6;
constexpr double kToastSeconds = 5;
// Longer than the toast for a plain success, as this message is two sentences long and tells the
// user where to go next.
constexpr double kStartedAgainSeconds = 8;

// The sort text of a missing description or program, so those rows come after the others ascending: the collator
// puts U+FFFF after every other text, where "~" would come before the letters.
const QString kSortsLast = QString(QChar(0xFFFF));
const QString kNoServices = QStringLiteral("No services match your search.");
const QString kNoManager = QStringLiteral("The service manager isn't running.\nWithout it (as in many containers) "
                                          "there are no services to list, start or stop.\nThe programs that run "
                                          "show on the Processes and All Processes pages.");

// The pointer form of any_cast gives null for a payload of another type instead of throwing, so
// callers must test the result. It points into the node's payload and must not outlive it: code
// that runs later takes a copy of the service.
const ServiceItem *serviceOf(const GridNode &node)
{
    return std::any_cast<ServiceItem>(&node.payload);
}

// The app a program belongs to: an app bundle on its path, else the folder it is installed in.
struct OwningApp {
    QString path;
    bool isBundle = false;
};

// A bundle wins over an install folder, and a service without a program or with neither gives
// none. Callers need isBundle because the two kinds get different icons and are named differently
// in about().
std::optional<OwningApp> owningApp(const std::optional<QString> &program)
{
    if (!program)
        return std::nullopt;
    if (const auto bundle = DisplayNames::outermostApp(program))
        return OwningApp{*bundle, true};
    if (const auto folder = WindowApps::installFolder(*program))
        return OwningApp{*folder, false};
    return std::nullopt;
}

// The switch has no default, so a compiler can warn when a new filter value is left out. The
// return after it covers a value outside the enumeration and lets the service through.
bool admitted(const ServiceItem &service, ServicesFilter filter)
{
    switch (filter) {
    case ServicesFilter::all:
        return true;
    case ServicesFilter::thirdParty:
        return !service.isApple;
    case ServicesFilter::apple:
        return service.isApple;
    }
    return true;
}

// An empty query matches everything. Label and program path match on any part, ignoring case, but
// the PID must match whole: "12" finds process 12 and not process 123, unless the label or path
// also contains "12".
bool matches(const ServiceItem &service, const QString &query)
{
    if (query.isEmpty())
        return true;
    if (service.label.contains(query, Qt::CaseInsensitive))
        return true;
    if (service.program && service.program->contains(query, Qt::CaseInsensitive))
        return true;
    return service.pid && QString::number(*service.pid) == query;
}

// The bare verb for the failure message, as in "Couldn't stop …"; pastTense() gives the
// capitalised form that opens the success toast.
QString verbWord(Verb verb)
{
    switch (verb) {
    case Verb::start:
        return QStringLiteral("start");
    case Verb::stop:
        return QStringLiteral("stop");
    case Verb::restart:
        return QStringLiteral("restart");
    }
    return {};
}

QString pastTense(Verb verb)
{
    switch (verb) {
    case Verb::start:
        return QStringLiteral("Started");
    case Verb::stop:
        return QStringLiteral("Stopped");
    case Verb::restart:
        return QStringLiteral("Restarted");
    }
    return {};
}

GridCell secondaryText(const QString &text)
{
    GridCell cell;
    cell.text = text;
    cell.textColor = CellColor::secondaryLabel();
    return cell;
}

} // namespace

// The commands that act on the real desktop. They are held as functions so that a caller can pass
// others to the constructor; menu() tests them before calling, so either may be left empty.
ServicesPage::Commands ServicesPage::Commands::system()
{
    Commands commands;
    commands.reveal = [](const QString &path) { Workspace::shared().reveal(path); };
    commands.searchOnline = [](const QString &name) { ProcessActions::searchOnline(name); };
    return commands;
}

// One entry per column: its grid description, the function that makes its cell and the one that
// makes its sort key. The set is built on first use and shared by all pages, which is why the
// functions take the page as an argument and capture nothing. Names, descriptions and programs go
// through OutsideText::isolated() for display, while their sort keys use the raw text, so the
// wrapping can't affect the order.
const PageColumns<ServicesPage, ServiceItem> &ServicesPage::columnSet()
{
    using Page = ServicesPage;
    static const PageColumns<Page, ServiceItem> set({
        {{.id = QStringLiteral("name"),
          .title = QStringLiteral("Name"),
          .width = 340,
          .minWidth = 160,
          .canHide = false},
         [](const Page &, const ServiceItem &service) {
             GridCell cell;
             cell.text = OutsideText::isolated(service.label);
             const auto app = owningApp(service.program);
             // Only a bundle has an icon of its own to load, with the generic executable icon
             // standing in when that comes back null. Services in a plain install folder, or with
             // no known app, get the gear.
             if (app && app->isBundle) {
                 const QPixmap icon = Icons::large(app->path);
                 cell.icon = icon.isNull() ? Icons::executable() : icon;
             } else {
                 cell.iconSymbol = QStringLiteral("gearshape");
             }
             return cell;
         },
         [](const Page &, const ServiceItem &service) { return SortKey::text(service.label); }},
        {{.id = QStringLiteral("pid"),
          .title = QStringLiteral("PID"),
          .width = 64,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true},
         [](const Page &, const ServiceItem &service) {
             // A service without a process shows an empty cell but sorts as 0, below real PIDs. As
             // this column sorts descending first, the first click brings the services that have a
             // process to the top.
             return secondaryText(service.pid ? QString::number(*service.pid) : QString());
         },
         [](const Page &, const ServiceItem &service) { return SortKey::number(service.pid.value_or(0)); }},
        {{.id = QStringLiteral("status"), .title = QStringLiteral("Status"), .width = 124, .minWidth = 44},
         [](const Page &, const ServiceItem &service) {
             if (service.isRunning()) {
                 GridCell cell;
                 cell.text = QStringLiteral("Running");
                 return cell;
             }
             GridCell cell = secondaryText(QStringLiteral("Not running"));
             cell.tooltip = QStringLiteral("Not running now. Many services start only when something needs them.");
             return cell;
         },
         [](const Page &, const ServiceItem &service) {
             // The letters stand for an order, not for the shown words: "Not running" would sort
             // before "Running" by its text, whereas "a" and "b" put running services first when
             // ascending.
             return SortKey::text(service.isRunning() ? QStringLiteral("a") : QStringLiteral("b"));
         }},
        {{.id = QStringLiteral("domain"), .title = QStringLiteral("Runs as"), .width = 84, .minWidth = 44},
         [](const Page &, const ServiceItem &service) {
             return secondaryText(service.domain == ServiceItem::Domain::user ? QStringLiteral("You")
                                                                              : QStringLiteral("System"));
         },
         [](const Page &, const ServiceItem &service) {
             return SortKey::text(service.domain == ServiceItem::Domain::system ? QStringLiteral("System")
                                                                                : QStringLiteral("User"));
         }},
        {{.id = QStringLiteral("exit"),
          .title = QStringLiteral("Last exit"),
          .width = 76,
          .minWidth = 44,
          .alignment = Qt::AlignRight,
          .descendingFirst = true,
          .hiddenByDefault = true},
         [](const Page &, const ServiceItem &service) { return secondaryText(service.lastExit.value_or(QString())); },
         [](const Page &, const ServiceItem &service) { return SortKey::text(service.lastExit.value_or(QString())); }},
        {{.id = QStringLiteral("about"), .title = QStringLiteral("Description"), .width = 240, .minWidth = 44},
         [](const Page &, const ServiceItem &service) { return secondaryText(OutsideText::isolated(about(service))); },
         [](const Page &, const ServiceItem &service) {
             // An empty description would otherwise sort before the others, so it is replaced by
             // the text that sorts last.
             const QString text = about(service);
             return SortKey::text(text.isEmpty() ? kSortsLast : text);
         }},
        {{.id = QStringLiteral("program"), .title = QStringLiteral("Program"), .width = 300, .minWidth = 44},
         [](const Page &, const ServiceItem &service) {
             GridCell cell = secondaryText(OutsideText::isolated(service.program.value_or(QString())));
             if (service.program)
                 cell.tooltip = OutsideText::isolated(*service.program);
             return cell;
         },
         [](const Page &, const ServiceItem &service) { return SortKey::text(service.program.value_or(kSortsLast)); }},
    });
    return set;
}

const std::vector<GridColumn> &ServicesPage::columns()
{
    return columnSet().grid();
}

// The base class is built first and already needs the columns, which is why columns() is static
// and doesn't depend on any member of the page.
ServicesPage::ServicesPage(AppModel &model, Commands commands)
    : TablePageBase(model,
                    std::make_unique<GridTableController>(QStringLiteral("services"), false, false, columns(),
                                                          QStringLiteral("name"), true, model.defaults(),
                                                          model.clock()),
                    nullptr, Follows::ownSignals),
      m_commands(std::move(commands))
{}

ServicesPage::~ServicesPage() = default;

// The final rebuild() is needed because the model may already hold a list, for which no further
// servicesChanged would arrive. The empty text is refreshed on both model signals, since it
// depends on whether a load is under way as well as on the state of the service manager.
void ServicesPage::loadView()
{
    GridTableController &table = grid();
    connect(&table, &GridTableController::selectedRowsChanged, this, [this] { notifyStateChange(); });
    TablePageBase::loadView();
    connect(&m_model, &AppModel::servicesChanged, this, [this] {
        updateEmptyText();
        rebuild();
    });
    connect(&m_model, &AppModel::servicesLoadingChanged, this, [this] { updateEmptyText(); });
    rebuild();
}

std::optional<QString> ServicesPage::typeSelectText(const GridNode &node) const
{
    if (const ServiceItem *service = serviceOf(node))
        return service->label;
    return std::nullopt;
}

// The query is ignored: an empty list is explained either by the search or, when no service
// manager runs, by its absence, which no other search could change.
QString ServicesPage::noMatchText(const QString &) const
{
    return m_model.servicesManagerRunning() ? kNoServices : kNoManager;
}

QString ServicesPage::emptyText() const
{
    // The same words for an empty list without a search, unless there is no service manager to list any.
    return m_model.servicesLoading() ? QStringLiteral("Loading services…") : noMatchText(QString());
}

// The actions keep a weak pointer because the toolbar may hold them longer than the page lives;
// with the page gone they are disabled and do nothing.
std::vector<ToolbarAction> ServicesPage::toolbarActions() const
{
    // The actions run verbs on the page; the window only reads the list through a const page.
    QPointer<ServicesPage> weak(const_cast<ServicesPage *>(this));
    auto action = [weak](const char *id, const char *title, const char *symbol, const char *tooltip, Verb verb,
                         bool wantsRunning) {
        ToolbarAction a;
        a.id = QString::fromLatin1(id);
        a.title = QString::fromLatin1(title);
        a.symbol = QString::fromLatin1(symbol);
        a.tooltip = QString::fromLatin1(tooltip);
        // Evaluated at the time of asking, so it follows the selection and m_running. One fitting
        // row is enough: with a running and a stopped service both selected, Start, Stop and
        // Restart are all enabled, and run() then applies the chosen verb to both.
        a.isEnabled = [weak, wantsRunning] {
            return weak && !weak->m_running &&
                   weak->anySelected([wantsRunning](const ServiceItem &s) { return s.isRunning() == wantsRunning; });
        };
        a.perform = [weak, verb] {
            if (weak)
                weak->run(verb);
        };
        return a;
    };
    return {
        action("start", "Start", "play", "Start the selected service", Verb::start, false),
        action("stop", "Stop", "stop", "Stop the selected service", Verb::stop, true),
        action("restart", "Restart", "arrow.clockwise", "Restart the selected service", Verb::restart, true),
    };
}

// False for an empty selection, and rows whose payload isn't a service are passed over.
bool ServicesPage::anySelected(const std::function<bool(const ServiceItem &)> &predicate) const
{
    const GridNode::List selected = grid().selectedNodes();
    return std::any_of(selected.begin(), selected.end(), [&](const GridNode::Ptr &node) {
        const ServiceItem *service = serviceOf(*node);
        return service && predicate(*service);
    });
}

void ServicesPage::pageDidAppear()
{
    // The window makes its Show control afresh, on "All", each time this page comes back: the list follows it.
    if (m_filter != ServicesFilter::all) {
        m_filter = ServicesFilter::all;
        rebuild();
    }
    // Comes after the rebuild, so the rows already known show at once and a fresh list, if one is
    // fetched, replaces them through servicesChanged.
    m_model.loadServices(AppModel::Reload::ifStale, nullptr);
}

// Builds the rows anew from the model's list, the filter and the current query, so it can be
// called whenever one of these changes. The node carries its own copy of the service, which keeps
// the row's data valid when the model replaces its list. The state change is announced last, when
// the grid already has the new rows, because the toolbar's enabled state reads the selection.
void ServicesPage::rebuild()
{
    GridNode::List roots;
    for (const ServiceItem &service : m_model.services()) {
        if (admitted(service, m_filter) && matches(service, query()))
            roots.push_back(GridNode::make(service.id(), GridNode::Kind::row, service));
    }
    grid().update(std::move(roots));
    grid().setSummaries({});
    notifyStateChange();
}

// Takes the first source that has something to say: the friendly name known for the program's file
// name, then the service's own description, then the name of the owning app or folder. The result
// is empty when none applies, which the sort key of the column relies on.
QString ServicesPage::about(const ServiceItem &service)
{
    if (service.program) {
        if (const auto entry = FriendlyNames::lookup(QFileInfo(*service.program).fileName()))
            return entry->title;
    }
    // A unit's own words say more than the name of the folder its program lives in, which is often the service
    // manager's own.
    if (!service.description.isEmpty())
        return service.description;
    // A bundle loses its extension, so "/Applications/Foo.app" gives "Foo". A folder keeps its
    // full name, because completeBaseName() would cut "tool-1.2" down to "tool-1".
    if (const auto app = owningApp(service.program))
        return app->isBundle ? QFileInfo(app->path).completeBaseName() : QFileInfo(app->path).fileName();
    return {};
}

GridCell ServicesPage::cell(const GridNode &node, const QString &column) const
{
    const ServiceItem *service = serviceOf(node);
    return service ? columnSet().cell(*this, *service, column) : GridCell{};
}

// Always gives a key, so the table can order any row: the node's id for a row that isn't a
// service, and the label for a column the set has no key for.
SortKey ServicesPage::sortKey(const GridNode &node, const QString &column) const
{
    const ServiceItem *service = serviceOf(node);
    if (!service)
        return SortKey::text(node.id);
    std::optional<SortKey> key = columnSet().sortKey(*this, *service, column);
    return key ? *std::move(key) : SortKey::text(service->label);
}

// Builds the menu from the first node, and gives none when there are no nodes or the first isn't a
// service. The three verbs go through run(), which reads the grid's selection when the item is
// chosen, while the other items use the values captured here.
std::unique_ptr<QMenu> ServicesPage::menu(const GridNode::List &nodes)
{
    if (nodes.empty())
        return nullptr;
    const ServiceItem *first = serviceOf(*nodes.front());
    if (!first)
        return nullptr;
    // Copied because the list can be rebuilt, and the nodes replaced, while the menu is open.
    const ServiceItem service = *first;
    QPointer<ServicesPage> self(this);
    auto runner = [self](Verb verb) {
        return [self, verb] {
            if (self)
                self->run(verb);
        };
    };
    // The same guard the toolbar uses. It is read once, when the menu is built; run() tests
    // m_running again in case a run began in the meantime.
    const bool idle = !m_running;
    MenuBuilder builder;
    builder.item(QStringLiteral("Start"), QStringLiteral("play"), idle && !service.isRunning(), false,
                 runner(Verb::start));
    builder.item(QStringLiteral("Stop"), QStringLiteral("stop"), idle && service.isRunning(), false,
                 runner(Verb::stop));
    builder.item(QStringLiteral("Restart"), QStringLiteral("arrow.clockwise"), idle && service.isRunning(), false,
                 runner(Verb::restart));
    builder.separator();
    if (service.plistPath) {
        builder.item(QStringLiteral("Show Launch File"), QStringLiteral("doc"), true, false,
                     [reveal = m_commands.reveal, path = *service.plistPath] {
                         if (reveal)
                             reveal(path);
                     });
    }
    builder.item(QStringLiteral("Search Online"), QStringLiteral("magnifyingglass"), true, false,
                 [search = m_commands.searchOnline, label = service.label] {
                     if (search)
                         search(label);
                 });
    if (service.pid) {
        builder.item(QStringLiteral("Go to Details"), QStringLiteral("list.bullet"), true, false,
                     [self, pid = *service.pid] {
                         if (!self)
                             return;
                         self->m_model.showDetails(pid);
                     });
    }
    return std::unique_ptr<QMenu>(builder.build());
}

// Takes the selected services by value at the start, so later changes to the selection or the list
// don't alter what the run works on. An empty selection passes straight through step() to
// finishRun().
void ServicesPage::run(Verb verb)
{
    if (m_running)
        return;
    std::vector<ServiceItem> services;
    for (const GridNode::Ptr &node : grid().selectedNodes()) {
        if (const ServiceItem *service = serviceOf(*node))
            services.push_back(*service);
    }
    // Set before the state change is announced, because the toolbar's isEnabled reads it. It stays
    // set until finishRun(), so each path that ends the chain while the page lives has to go
    // through there.
    m_running = true;
    notifyStateChange();
    step(verb, std::move(services), 0);
}

// Handles the service at index and continues with the next from the callback, so the services are
// acted on one after another, not at once. A failure doesn't end the chain: performed() reports it
// and the next service follows. With three services, indexes 0 to 2 are acted on and the call with
// index 3 finishes the run.
void ServicesPage::step(Verb verb, std::vector<ServiceItem> services, std::size_t index)
{
    if (index >= services.size()) {
        finishRun(true);
        return;
    }
    const ServiceItem &service = services[index];
    // Starting never asks. Stop and Restart ask for each of the system's own services separately,
    // and the button repeats the verb.
    if (service.isApple && verb != Verb::start) {
        const QString button = verb == Verb::stop ? QStringLiteral("Stop") : QStringLiteral("Restart");
        const QString question = button + u' ' + OutsideText::isolated(service.label) + u'?';
        const QString text = PlatformWords::apply(QStringLiteral(
            "This is part of macOS. Stopping it can break features until it restarts, which launchd usually does on "
            "its own."));
        // Declining ends the whole run: the services after this one are left alone even if they
        // would need no question, and those already handled stay as they are. No reload is
        // scheduled here.
        if (!m_model.confirm(question, text, button, false)) {
            finishRun(false);
            return;
        }
    }
    QPointer<ServicesPage> self(this);
    // A copy, because the vector that holds the service is moved into the callback in the same
    // call.
    const ServiceItem current = service;
    // The callback owns the remaining list and is mutable so that it can move it on to the next
    // step. If the page is gone by then, the chain stops there and the remaining services aren't
    // touched.
    m_model.performService(verb, current,
                           [self, verb, services = std::move(services), index](ActionResult result) mutable {
                               if (!self)
                                   return;
                               self->performed(verb, services[index], result);
                               self->step(verb, std::move(services), index + 1);
                           });
}

// A result with a value is an error and an empty one means success, so the first branch is the
// failure.
void ServicesPage::performed(Verb verb, const ServiceItem &service, const ActionResult &result)
{
    if (result) {
        m_model.fail(*result,
                     QStringLiteral("Couldn't ") + verbWord(verb) + u' ' + OutsideText::isolated(service.label));
        return;
    }
    m_model.notify(Toast::info(pastTense(verb) + u' ' + OutsideText::isolated(service.label) + u'.'), kToastSeconds);
    if (verb == Verb::stop)
        checkStayedStopped(service);
}

// Ends the run and makes the verbs available again. The reload is delayed so that the service
// manager has a moment to settle before its list is read.
void ServicesPage::finishRun(bool reload)
{
    m_running = false;
    notifyStateChange();
    if (!reload)
        return;
    QPointer<ServicesPage> self(this);
    m_model.timers().postAfter(fromSeconds(kReloadAfterRun), [self] {
        // Asks for a load even if the list is recent, since a list fetched shortly before the run
        // would still show the old states.
        if (self)
            self->m_model.loadServices(AppModel::Reload::evenIfRecent, nullptr);
    });
}

// A successful stop doesn't mean the service stays down, as the service manager may start it
// again. This waits, loads the list afresh and tells the user if the service is back. The service
// is captured by value because both the timer and the load finish after this call has returned.
void ServicesPage::checkStayedStopped(const ServiceItem &service)
{
    QPointer<ServicesPage> self(this);
    m_model.timers().postAfter(fromSeconds(kStayedStoppedCheck), [self, service] {
        if (!self)
            return;
        // Loads even if the list is recent, so that the check doesn't settle for what the reload
        // in finishRun() fetched just before. The list is read in the completion callback, not
        // right after the call.
        self->m_model.loadServices(AppModel::Reload::evenIfRecent, [self, service] {
            if (!self)
                return;
            const auto &services = self->m_model.services();
            const auto found = std::find_if(services.begin(), services.end(), [&](const ServiceItem &s) {
                // Compared by domain and label, not by PID: a service that was started again has a
                // new process, and the same label can occur in both domains.
                return s.domain == service.domain && s.label == service.label;
            });
            // A service that has left the list or isn't running did stay stopped, so there is
            // nothing to tell.
            if (found == services.end() || !found->isRunning())
                return;
            self->m_model.notify(
                Toast::info(OutsideText::isolated(service.label) +
                            PlatformWords::apply(QStringLiteral(" started again on its own: macOS keeps it running. "
                                                                "To keep it off, disable it in Startup Apps."))),
                kStartedAgainSeconds);
        });
    });
}

} // namespace corvint
