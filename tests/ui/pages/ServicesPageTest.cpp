// The Services page on the model's fakes: which services it lists for the window's filter and search, what each
// cell shows and sorts by, its row menu and toolbar, and the runs of start, stop and restart with their questions,
// toasts, alerts and reloads, which never hold the main thread.
#include "support/AccessibleTable.h"
#include "support/ModelFixture.h"

#include "core/OutsideText.h"
#include "ui/pages/ServicesPage.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTimer>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;
using Domain = ServiceItem::Domain;
using Verb = ServicesLoader::Verb;

namespace {

// Builds a service from the fields these tests vary. A pid of nullopt stands for a service that
// isn't running, which is how the page tells Start from Stop. The last exit and the description
// stay at their defaults, so a test that needs them sets them on the result.
ServiceItem service(const QString &label, Domain domain, std::optional<std::int32_t> pid, bool apple = false,
                    std::optional<QString> program = std::nullopt, std::optional<QString> plist = std::nullopt)
{
    ServiceItem s;
    s.label = label;
    s.domain = domain;
    s.pid = pid;
    s.isApple = apple;
    s.program = std::move(program);
    s.plistPath = std::move(plist);
    return s;
}

// The exact question text for a service with isApple set. Stop and restart share it word for word,
// so a change of the wording in the page has to be repeated here once.
const QString kAppleText = QStringLiteral("This is part of Linux. Stopping it can break features until it restarts, "
                                          "which the service manager usually does on its own.");

// The members' order matters: m is bound first, because the constructor hands it to the page, and
// the page comes last, so it is destroyed before the lists that its commands write into.
struct ServicesPageTest : ModelFixture {
    AppModel &m = makeModel();
    // The paths the page asked to reveal, in the order it asked. The command only records them, so
    // no file manager opens during a test.
    QStringList revealed;
    QStringList searched;
    std::unique_ptr<ServicesPage> page;

    ServicesPageTest()
    {
        ServicesPage::Commands commands;
        commands.reveal = [this](const QString &path) { revealed << path; };
        commands.searchOnline = [this](const QString &name) { searched << name; };
        page = std::make_unique<ServicesPage>(m, commands);
        page->view();
        // Without the fades, a test reads the rows a change leaves behind with no animation in
        // between.
        page->grid().setFadesRows(false);
    }

    // Goes the whole way through the loader: the list is put into the fake, a load is forced
    // however recent the last one was, and the call returns once the model says that the load is
    // over. It counts as a load, so tests that compare load counts take their starting count after
    // it.
    void load(std::vector<ServiceItem> list)
    {
        {
            // The braces end the lock before the load starts. Held any longer, it could keep out a
            // loader that takes the same mutex to read the list, while settle waits for that
            // loader.
            std::lock_guard lock(servicesLoader->mutex);
            servicesLoader->list = std::move(list);
        }
        m.loadServices(AppModel::Reload::evenIfRecent, nullptr);
        ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    }

    // The ids in the grid's present order, so a test that compares them unsorted checks the
    // sorting too. An id is the domain and the label, as in "System:cron.service", because one
    // label may exist in both domains.
    QStringList rows() const
    {
        QStringList ids;
        for (const auto &node : page->grid().roots())
            ids << node->id;
        return ids;
    }

    // Selects in the grid's order, whatever the order of the ids, and skips an id that has no row
    // without failing. The clearing and each added row are separate changes of the selection
    // model, so the page may be told more than once for one call.
    void select(const QStringList &ids)
    {
        auto *selection = page->grid().outline()->selectionModel();
        selection->clearSelection();
        for (const auto &node : page->grid().roots()) {
            if (ids.contains(node->id))
                selection->select(page->grid().model()->indexOf(node.get()),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The reference keeps no share of the node, so take it after the last load of a test: a
    // rebuild may replace the rows it points into.
    const GridNode &node(const QString &id) const
    {
        for (const auto &n : page->grid().roots()) {
            if (n->id == id)
                return *n;
        }
        // A failed expectation doesn't end the test, so there must be something to return. Being
        // static, this node outlives the call, and the reference to it stays valid.
        static const GridNode none(QStringLiteral("none"), GridNode::Kind::row);
        ADD_FAILURE() << "no row " << id.toStdString();
        return none;
    }

    // "id:enabled" of the toolbar's buttons, in order.
    QStringList toolbar() const
    {
        // The actions are asked for anew on each call, so the answer reflects the selection and
        // the run of that moment.
        QStringList out;
        for (const ToolbarAction &a : page->toolbarActions())
            out << a.id + (a.isEnabled() ? ":on" : ":off");
        return out;
    }

    // Calls the action without asking isEnabled first. A test can thus press a button that is off
    // and see whether the page itself refuses. An id that no action has does nothing.
    void perform(const QString &id)
    {
        for (const ToolbarAction &a : page->toolbarActions()) {
            if (a.id == id)
                a.perform();
        }
    }

    // The next load waits until the gate opens, so a test sees it under way.
    std::shared_ptr<Gate> holdNextLoad()
    {
        std::lock_guard lock(servicesLoader->mutex);
        // The loader and the test share the gate. The test has to open it, or a load that waits on
        // it stays under way.
        servicesLoader->nextGate = std::make_shared<Gate>();
        return servicesLoader->nextGate;
    }

    // Waits until the run under way is over, its results handed back on the model's executor.
    void finishRun()
    {
        // Returns at once when nothing runs. It doesn't wait for the reload that follows a run:
        // that one hangs on the fake timers and comes only when a test advances them.
        ASSERT_TRUE(settle([&] { return !page->isRunning(); }));
    }

    // Empty when no toast shows, so tests can compare the text without asking first whether there
    // is one.
    QString toastText() const { return m.toast() ? m.toast()->text : QString(); }
    // One line for each dialog, "kind: title | text", oldest first. The button's title and the
    // destructive flag are left out; tests that care about them read dialogs->shown.
    QStringList shownDialogs() const
    {
        QStringList out;
        for (const auto &d : dialogs->shown)
            out << d.kind + ": " + d.title + " | " + d.text;
        return out;
    }
};

} // namespace

// The services are chosen so that 123 turns up as a whole pid, as part of a longer pid, inside a
// label and inside a program's path, and so that one label exists in both domains. Each case can
// then tell one way of matching from another.
TEST_F(ServicesPageTest, filterAndSearchDecideTheRows)
{
    load({
        service("pipewire.service", Domain::user, 123, false, "/usr/bin/pipewire"),
        service("shared.service", Domain::user, 4410, false, "/usr/bin/shared-agent"),
        service("cron.service", Domain::system, 123, true, "/usr/sbin/cron"),
        service("getty@tty1.service", Domain::system, 1234, true, "/sbin/agetty"),
        service("unit123.service", Domain::system, std::nullopt, true),
        service("idle.service", Domain::system, std::nullopt, true, "/opt/x123/idle"),
        service("shared.service", Domain::system, std::nullopt, false, "/usr/bin/Shared-Agent"),
    });
    // One setting of the filter and the search, with the ids that must remain. The order of
    // expected doesn't matter, since both lists are sorted before they are compared.
    struct Case {
        ServicesFilter filter;
        QString search;
        QStringList expected;
    };
    // Searching the Apple services for "123" finds cron by its pid, unit123 by its label and idle
    // by its path /opt/x123/idle, but not getty, whose pid 1234 merely contains it. "12" equals no
    // pid, so only the label and the path match. "4410 " loses its space and equals a pid, while
    // "441" is just part of one. Spaces and tabs around the text are dropped and case is ignored,
    // but a newline stays part of the search, so "shared\n" finds nothing.
    const Case cases[] = {
        {ServicesFilter::all,
         "",
         {"System:cron.service", "System:getty@tty1.service", "System:idle.service", "User:pipewire.service",
          "User:shared.service", "System:shared.service", "System:unit123.service"}},
        {ServicesFilter::thirdParty, "", {"User:pipewire.service", "User:shared.service", "System:shared.service"}},
        {ServicesFilter::thirdParty, "cron", {}},
        {ServicesFilter::thirdParty, "123", {"User:pipewire.service"}},
        // pid equality only for running services; label or program containing the text for every one.
        {ServicesFilter::apple, "123", {"System:cron.service", "System:idle.service", "System:unit123.service"}},
        {ServicesFilter::apple, "12", {"System:unit123.service", "System:idle.service"}},
        {ServicesFilter::all, " \tSHARED-agent\t ", {"User:shared.service", "System:shared.service"}},
        {ServicesFilter::all, "4410 ", {"User:shared.service"}},
        {ServicesFilter::all, "441", {}},
        {ServicesFilter::all, "shared\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " filter " + std::to_string(int(c.filter)));
        page->setFilter(c.filter);
        page->searchChanged(c.search);
        QStringList got = rows();
        QStringList want = c.expected;
        // This test is about which rows remain, so their order is taken out; cellsAndSortKeys
        // checks the sorting.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
    }
}

// Four services cover the sources a cell can draw on: one with a friendly name, one that has only
// its program's folder to go by, one with a description of its own and one with neither program
// nor description.
TEST_F(ServicesPageTest, cellsAndSortKeys)
{
    ServiceItem backup =
        service("acme-backup.service", Domain::system, std::nullopt, false, "/opt/acme/bin/acme-backup");
    backup.lastExit = "-9";
    ServiceItem resolved = service("resolved.service", Domain::system, 812, true, "/usr/lib/systemd/systemd-resolved",
                                   "/usr/lib/systemd/system/resolved.service");
    // Set although it must not appear: the friendly name "Name lookups" wins over it in the
    // Description column.
    resolved.description = "Network Name Resolution";
    ServiceItem sync = service("acme-sync.service", Domain::user, std::nullopt, false, "/opt/acme/bin/acme-sync");
    // U+202E is the right-to-left override. Left bare, it would turn round the text drawn after
    // it, so this description shows that the cell isolates what it displays while the sort key
    // keeps the text unchanged.
    sync.description = "Acme \u202Efile sync";
    load({resolved, backup, service("run-u12.service", Domain::user, std::nullopt), sync});

    const GridNode &running = node("System:resolved.service");
    const GridNode &stopped = node("System:acme-backup.service");
    const GridNode &bare = node("User:run-u12.service");
    const GridNode &described = node("User:acme-sync.service");
    // Labels, paths and descriptions come from outside the program, and their cells hold them
    // isolated. The page's own words, the pid and the last exit are expected as they are.
    const auto shown = [](const QString &text) { return OutsideText::isolated(text); };
    const auto secondary = std::optional<CellColor>(CellColor::secondaryLabel());

    // What one column of one service must give. A color or tooltip of nullopt means that the cell
    // sets none, which differs from setting an empty one.
    struct Case {
        const GridNode *node;
        QString column;
        QString text;
        std::optional<CellColor> color;
        std::optional<QString> tooltip;
        SortKey key;
    };
    // Several keys differ from what is shown. Status sorts by "a" and "b", which puts running
    // services first, where the words themselves would put "Not running" before "Running". The
    // domain reads "You" but sorts as "User", and a missing pid sorts as 0. A missing description
    // or program sorts as U+FFFF, behind real text. An unknown column has an empty cell and falls
    // back to the label as its key.
    const Case cases[] = {
        {&running, "name", shown("resolved.service"), std::nullopt, std::nullopt, SortKey::text("resolved.service")},
        {&running, "pid", "812", secondary, std::nullopt, SortKey::number(812)},
        {&running, "status", "Running", std::nullopt, std::nullopt, SortKey::text("a")},
        {&running, "domain", "System", secondary, std::nullopt, SortKey::text("System")},
        {&running, "exit", "", secondary, std::nullopt, SortKey::text("")},
        // The friendly name's title, not its description nor the unit's.
        {&running, "about", shown("Name lookups"), secondary, std::nullopt, SortKey::text("Name lookups")},
        {&running, "program", shown("/usr/lib/systemd/systemd-resolved"), secondary,
         shown("/usr/lib/systemd/systemd-resolved"), SortKey::text("/usr/lib/systemd/systemd-resolved")},
        {&stopped, "pid", "", secondary, std::nullopt, SortKey::number(0)},
        {&stopped, "status", "Not running", secondary,
         "Not running now. Many services start only when something needs them.", SortKey::text("b")},
        {&stopped, "exit", "-9", secondary, std::nullopt, SortKey::text("-9")},
        // No friendly name nor a description of its own: the folder the program is installed in.
        {&stopped, "about", shown("acme"), secondary, std::nullopt, SortKey::text("acme")},
        // The unit's own description before the folder; shown isolated, sorted as it is.
        {&described, "about", shown("Acme \u202Efile sync"), secondary, std::nullopt,
         SortKey::text("Acme \u202Efile sync")},
        {&bare, "domain", "You", secondary, std::nullopt, SortKey::text("User")},
        {&bare, "about", "", secondary, std::nullopt, SortKey::text(QString(QChar(0xFFFF)))},
        {&bare, "program", "", secondary, std::nullopt, SortKey::text(QString(QChar(0xFFFF)))},
        {&bare, "other", "", std::nullopt, std::nullopt, SortKey::text("run-u12.service")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.node->id + " " + c.column).toStdString());
        const GridCell cell = page->cell(*c.node, c.column);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.textColor, c.color);
        EXPECT_EQ(cell.tooltip, c.tooltip);
        EXPECT_FALSE(cell.bold);
        EXPECT_FALSE(cell.heat);
        EXPECT_FALSE(cell.meter);
        EXPECT_EQ(page->sortKey(*c.node, c.column), c.key);
    }
    // The symbol stands in when no icon was found, so a name cell must have the one and not the
    // other.
    for (const GridNode *n : {&running, &stopped, &bare}) {
        const GridCell name = page->cell(*n, "name");
        EXPECT_EQ(name.iconSymbol, "gearshape") << "no app bundle holds the program of " << n->id.toStdString();
        EXPECT_FALSE(name.icon);
    }

    // The payload is an int and not a service of this page. The page has to check the payload's
    // type and fall back: an empty cell, the node's id as sort key, no text for type selection and
    // no menu.
    const GridNode foreign(QStringLiteral("Other:x"), GridNode::Kind::row, 42);
    EXPECT_EQ(page->cell(foreign, "name"), GridCell());
    EXPECT_EQ(page->sortKey(foreign, "pid"), SortKey::text("Other:x"));
    EXPECT_EQ(page->grid().typeSelectText(foreign), std::nullopt);
    EXPECT_EQ(page->grid().typeSelectText(running), "resolved.service");
    // The menu takes shared nodes, so the same foreign row is made once more on the heap.
    auto anyNode = std::make_shared<GridNode>(QStringLiteral("Other:x"), GridNode::Kind::row, 42);
    EXPECT_EQ(page->menu({anyNode}), nullptr);

    // Ascending by Description or Program, the services without one come last.
    page->grid().outline()->header()->setSortIndicator(5, Qt::AscendingOrder);
    // The keys are "acme", the text that starts with "Acme " and "Name lookups", then U+FFFF for
    // the service without a description. Case doesn't decide here: by bare code points, the
    // capital A would come before "acme".
    EXPECT_EQ(rows(), (QStringList{"System:acme-backup.service", "User:acme-sync.service", "System:resolved.service",
                                   "User:run-u12.service"}));
    // By program, the two paths below /opt/acme/bin come first, backup before sync, then the one
    // below /usr/lib, and last the service that has no program. The order is the same as by
    // description, but for other reasons.
    page->grid().outline()->header()->setSortIndicator(6, Qt::AscendingOrder);
    EXPECT_EQ(rows(), (QStringList{"System:acme-backup.service", "User:acme-sync.service", "System:resolved.service",
                                   "User:run-u12.service"}));
    EXPECT_TRUE(page->grid().outline()->header()->isSectionHidden(4)) << "Last exit waits until the user shows it";
}

TEST_F(ServicesPageTest, emptyTableSaysWhetherItIsLoadingOrNothingMatches)
{
    // The gate holds the load open, so that the message can be read while it runs. The mutex isn't
    // needed for setting it, as no load has started yet.
    auto gate = std::make_shared<Gate>();
    servicesLoader->nextGate = gate;
    m.loadServices(AppModel::Reload::evenIfRecent, nullptr);
    EXPECT_EQ(page->grid().emptyMessage(), "Loading services…");
    EXPECT_EQ(page->grid().emptyLabel()->text(), "Loading services…");
    gate->open();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    // The fake's list is empty, and the same words serve for a search without hits and for a list
    // with nothing in it.
    EXPECT_EQ(page->grid().emptyMessage(), "No services match your search.");
    EXPECT_EQ(page->grid().emptyLabel()->text(), "No services match your search.");

    // A page made while a load runs starts with the loading message.
    servicesLoader->nextGate = gate = std::make_shared<Gate>();
    // The load starts before the second page exists, so that page can't learn of it from a change;
    // it has to ask the model for the present state when it is made.
    m.loadServices(AppModel::Reload::evenIfRecent, nullptr);
    ServicesPage late(m, {});
    late.view();
    EXPECT_EQ(late.grid().emptyMessage(), "Loading services…");
    gate->open();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
}

// The model takes the manager's state from a load, so each switch of managerRunning needs a load
// before the page can show it.
TEST_F(ServicesPageTest, withoutAServiceManagerTheTableSaysSoWithOrWithoutASearch)
{
    const QString none = "The service manager isn't running.\nWithout it (as in many containers) there are no "
                         "services to list, start or stop.\nThe programs that run show on the Processes and All "
                         "Processes pages.";
    servicesLoader->managerRunning = false;
    load({});
    EXPECT_FALSE(m.servicesManagerRunning());
    EXPECT_EQ(page->grid().emptyLabel()->text(), none);
    // The search is left in place until the manager is back, so the next check also shows that the
    // usual message returns while a search is active.
    page->searchChanged("cron");
    EXPECT_EQ(page->grid().emptyLabel()->text(), none) << "a search can't find what isn't there";

    // It comes back: the usual words again.
    servicesLoader->managerRunning = true;
    load({});
    EXPECT_TRUE(m.servicesManagerRunning());
    EXPECT_EQ(page->grid().emptyLabel()->text(), "No services match your search.");
    page->searchChanged("");
    EXPECT_EQ(page->grid().emptyLabel()->text(), "No services match your search.");
}

// Two rules meet here: the first node of the list decides which entries there are and which are
// enabled, while Start, Stop and Restart act on all the services selected.
TEST_F(ServicesPageTest, rowMenuFollowsTheFirstServiceAndActsOnTheWholeSelection)
{
    load({
        service("a.service", Domain::user, std::nullopt, false, "/usr/bin/a",
                "/home/ann/.config/systemd/user/a.service"),
        service("b.service", Domain::user, 77),
    });

    // Writes a menu as a list of titles, with "-" for a separator and " (off)" after a disabled
    // entry, so that one comparison covers order, grouping and state.
    auto entries = [](QMenu &menu) {
        QStringList out;
        for (QAction *a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out;
    };
    // Gives nullptr for a title the menu doesn't have, so the tests look up only titles that the
    // comparison of entries has just listed.
    auto find = [](QMenu &menu, const QString &title) -> QAction * {
        for (QAction *a : menu.actions()) {
            if (a->text() == title)
                return a;
        }
        return nullptr;
    };

    // The grid lists a before b, so the stopped service comes first in the selected nodes.
    select({"User:a.service", "User:b.service"});
    const GridNode::List selected = page->grid().selectedNodes();
    auto notRunningFirst = page->menu(selected);
    ASSERT_TRUE(notRunningFirst);
    EXPECT_EQ(entries(*notRunningFirst),
              (QStringList{"Start", "Stop (off)", "Restart (off)", "-", "Show Launch File", "Search Online"}));
    // Separators are exempt; every other entry must carry an icon.
    for (QAction *a : notRunningFirst->actions())
        EXPECT_FALSE(a->isSeparator() ? false : a->icon().isNull()) << a->text().toStdString();

    find(*notRunningFirst, "Show Launch File")->trigger();
    find(*notRunningFirst, "Search Online")->trigger();
    // Two services are selected but just one path and one name arrive: these two entries take the
    // first service only.
    EXPECT_EQ(revealed, QStringList{"/home/ann/.config/systemd/user/a.service"});
    EXPECT_EQ(searched, QStringList{"a.service"});

    find(*notRunningFirst, "Start")->trigger();
    finishRun();
    // b already runs and is started all the same, as the run doesn't leave out services that are
    // in the wanted state.
    EXPECT_EQ(servicesLoader->performedCalls(), (QStringList{"start User:a.service", "start User:b.service"}));

    // The list is turned round by hand, which puts the running b first. It has no launch file, so
    // that entry is gone, and it has a pid, so "Go to Details" appears.
    auto runningFirst = page->menu({selected[1], selected[0]});
    EXPECT_EQ(entries(*runningFirst),
              (QStringList{"Start (off)", "Stop", "Restart", "-", "Search Online", "Go to Details"}));
    find(*runningFirst, "Go to Details")->trigger();
    EXPECT_EQ(m.pendingDetailsPid, 77);
    EXPECT_EQ(m.page(), Page::details);
}

// The toolbar judges the selection differently from the row menu: a verb is on as soon as one of
// the selected services can take it. With a stopped and c running, all three are on.
TEST_F(ServicesPageTest, toolbarFollowsTheSelectedServices)
{
    load({service("a.service", Domain::user, std::nullopt), service("b.service", Domain::user, 77),
          service("c.service", Domain::user, 78)});
    int stateChanges = 0;
    page->onStateChange = [&] { ++stateChanges; };

    EXPECT_EQ(toolbar(), (QStringList{"start:off", "stop:off", "restart:off"}));
    select({"User:a.service"});
    // Only "more than none" is asked for, because select changes the selection in several steps.
    EXPECT_GT(stateChanges, 0) << "a selection change re-validates the toolbar";
    EXPECT_EQ(toolbar(), (QStringList{"start:on", "stop:off", "restart:off"}));
    select({"User:b.service", "User:c.service"});
    EXPECT_EQ(toolbar(), (QStringList{"start:off", "stop:on", "restart:on"}));
    select({"User:a.service", "User:c.service"});
    EXPECT_EQ(toolbar(), (QStringList{"start:on", "stop:on", "restart:on"}));

    const auto actions = page->toolbarActions();
    // An ASSERT, since the lines after it index the three actions directly.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].title, "Start");
    EXPECT_EQ(actions[0].symbol, "play");
    EXPECT_EQ(actions[0].tooltip, "Start the selected service");
    EXPECT_EQ(actions[1].symbol, "stop");
    EXPECT_EQ(actions[2].symbol, "arrow.clockwise");
    EXPECT_EQ(actions[2].tooltip, "Restart the selected service");

    perform("restart");
    finishRun();
    // The stopped a is sent a restart too: what enables the button is one running service, but the
    // run takes the whole selection.
    EXPECT_EQ(servicesLoader->performedCalls(), (QStringList{"restart User:a.service", "restart User:c.service"}));
}

TEST_F(ServicesPageTest, stoppingTheSystemsOwnServiceAsksAndCancelEndsTheRun)
{
    load({service("cron.service", Domain::system, 612, true), service("dbus.service", Domain::system, 500, true)});
    select({"System:cron.service", "System:dbus.service"});
    const int loads = servicesLoader->loadCount();

    // One answer for each question, in order. A single one is enough here, because refusing the
    // first service must keep the second from being asked about at all.
    dialogs->answers = {false};
    perform("stop");
    // No waiting is needed: the fake answers within the call, so the run is over when perform
    // returns.
    ASSERT_EQ(dialogs->shown.size(), 1u) << "the rest of the run is dropped";
    EXPECT_EQ(dialogs->shown[0].kind, "confirm");
    EXPECT_EQ(dialogs->shown[0].title, "Stop cron.service?");
    EXPECT_EQ(dialogs->shown[0].text, kAppleText);
    EXPECT_EQ(dialogs->shown[0].button, "Stop");
    EXPECT_FALSE(dialogs->shown[0].destructive);
    EXPECT_FALSE(page->isRunning());
    // Five seconds go past both follow-ups of a run, the reload after 0.6 s and the check after
    // 1.6 s. Had the cancelled run scheduled either, it would show in the load count below.
    timers->advance(5s);
    EXPECT_TRUE(servicesLoader->performedCalls().isEmpty());
    EXPECT_FALSE(m.toast());
    EXPECT_EQ(servicesLoader->loadCount(), loads) << "no reload";

    // Agreeing goes on; starting one asks nothing.
    dialogs->answers = {true, true};
    perform("restart");
    finishRun();
    // The list of dialogs keeps growing, so mid(1) skips the question about stopping from before.
    // Each service gets a question of its own.
    EXPECT_EQ(shownDialogs().mid(1), (QStringList{"confirm: Restart cron.service? | " + kAppleText,
                                                  "confirm: Restart dbus.service? | " + kAppleText}));
    EXPECT_EQ(dialogs->shown[1].button, "Restart");
    EXPECT_EQ(servicesLoader->performedCalls(),
              (QStringList{"restart System:cron.service", "restart System:dbus.service"}));
}

TEST_F(ServicesPageTest, stoppingAServiceToastsReloadsAndReportsWhenItCameBack)
{
    load({service("sync.service", Domain::user, 321, false, "/usr/bin/sync-agent")});
    select({"User:sync.service"});
    const int loads = servicesLoader->loadCount();

    {
        // The fake's stop doesn't change the list, so the test does it: the service is already
        // down in what the next load will read, while the model goes on showing pid 321 until
        // then.
        std::lock_guard lock(servicesLoader->mutex);
        servicesLoader->list = {service("sync.service", Domain::user, std::nullopt)};
    }
    perform("stop");
    finishRun();
    EXPECT_TRUE(dialogs->shown.empty()) << "no question for a service that isn't the system's";
    EXPECT_EQ(toastText(), "Stopped sync.service.");
    EXPECT_EQ(m.toast()->symbol, "info.circle.fill");
    EXPECT_FALSE(m.toast()->action);

    // The gate keeps the reload under way long enough for servicesLoading to be seen as true.
    auto gate = holdNextLoad();
    // 599 ms and then 1 ms pin the delay down to the millisecond: nothing yet at 599, the load at
    // 600.
    timers->advance(599ms);
    EXPECT_FALSE(m.servicesLoading());
    timers->advance(1ms);
    EXPECT_TRUE(m.servicesLoading()) << "the reload 0.6 s after the run";
    gate->open();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    EXPECT_EQ(servicesLoader->loadCount(), loads + 1);
    EXPECT_EQ(rows(), QStringList{"User:sync.service"});
    EXPECT_FALSE(m.services()[0].isRunning());

    // The service manager starts it again before the check 1.6 s after the stop.
    {
        std::lock_guard lock(servicesLoader->mutex);
        // The new pid differs from the stopped one. What counts for the check is that the same
        // service runs again.
        servicesLoader->list = {service("sync.service", Domain::user, 999)};
    }
    gate = holdNextLoad();
    // 600 ms have passed since the stop, so 999 ms more lead to 1599 and the last one to 1600.
    timers->advance(999ms);
    EXPECT_FALSE(m.servicesLoading());
    timers->advance(1ms);
    EXPECT_TRUE(m.servicesLoading()) << "the check 1.6 s after the stop";
    gate->open();
    // Waits for the new toast as well as for the load, since the toast can only be decided from
    // what the load brought.
    ASSERT_TRUE(settle([&] { return !m.servicesLoading() && toastText() != "Stopped sync.service."; }));
    EXPECT_EQ(servicesLoader->loadCount(), loads + 2);
    EXPECT_EQ(toastText(), "sync.service started again on its own: Linux keeps it running. To keep it off, disable it "
                           "in Startup Apps.");
    // 7900 and 100 ms make the 8 s. The toast of the stop, which lasts 5 s, has been replaced by
    // now and can't be what is seen here.
    timers->advance(7900ms);
    EXPECT_TRUE(m.toast());
    timers->advance(100ms);
    EXPECT_FALSE(m.toast()) << "shown for 8 s";
}

// The list read after the stop holds a running service of the same label, but of the system's
// domain. The check must compare the domain too, or it would report that the user's service came
// back.
TEST_F(ServicesPageTest, theStoppedCheckStaysQuietWhenTheServiceStayedDown)
{
    load({service("sync.service", Domain::user, 321)});
    select({"User:sync.service"});
    {
        std::lock_guard lock(servicesLoader->mutex);
        servicesLoader->list = {service("sync.service", Domain::system, 5)}; // the same label, the other domain
    }
    perform("stop");
    finishRun();
    // 600 ms bring the reload, and the further second the check at 1.6 s. Each load is waited for,
    // so that the check has fresh services to judge.
    timers->advance(600ms);
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    timers->advance(1s);
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    EXPECT_EQ(toastText(), "Stopped sync.service.");
    // 0.6, 1 and 4 s make 5.6 s, past the 5 s of the stop's toast. A second toast shown at 1.6 s
    // for 8 s would still be there.
    timers->advance(4s);
    EXPECT_FALSE(m.toast()) << "the stop's toast for 5 s, and nothing after it";
}

// Three outcomes in one run: a fails and gets an alert, b was cancelled at its prompt and stays
// silent, and c has no entry in results, so it succeeds and is the one the last toast names.
TEST_F(ServicesPageTest, failuresAreReportedPerServiceAndTheRunGoesOn)
{
    load({service("a.service", Domain::user, 1), service("b.service", Domain::system, 2),
          service("c.service", Domain::user, 3)});
    servicesLoader->results = {{"User:a.service", ActionError::failed("Unit a.service not found.")},
                               {"System:b.service", ActionError::cancelled()}};
    select({"User:a.service", "System:b.service", "User:c.service"});

    struct Case {
        QString action;
        QString title;
    };
    const Case cases[] = {
        {"start", "Couldn't start a.service"},
        {"stop", "Couldn't stop a.service"},
        {"restart", "Couldn't restart a.service"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        // The dialogs and the recorded calls pile up over the runs, so both are emptied before
        // each action. The selection can stay: the timers don't advance here, so no reload
        // replaces the rows.
        dialogs->shown.clear();
        {
            std::lock_guard lock(servicesLoader->mutex);
            servicesLoader->performed.clear();
        }
        // Calls run directly, past the toolbar. All three services run, so Start would be off
        // there.
        page->run(c.action == "start" ? Verb::start : c.action == "stop" ? Verb::stop : Verb::restart);
        finishRun();
        EXPECT_EQ(shownDialogs(), QStringList{"inform: " + c.title + " | Unit a.service not found."})
            << "a cancelled prompt shows nothing";
        EXPECT_EQ(servicesLoader->performedCalls().size(), 3) << "the run goes on after a failure";
        // Only the end of the text is compared, because its first word changes with the action.
        EXPECT_TRUE(toastText().endsWith(" c.service.")) << toastText().toStdString();
    }
}

TEST_F(ServicesPageTest, aRunNeverHoldsTheWindowAndAllowsNoSecondRun)
{
    load({service("a.service", Domain::system, 1), service("b.service", Domain::user, std::nullopt)});
    select({"System:a.service", "User:b.service"});
    auto gate = std::make_shared<Gate>();
    // Holds the first command inside the loader, so the run stays under way until the gate opens.
    servicesLoader->nextPerformGate = gate;

    perform("stop");
    EXPECT_TRUE(page->isRunning());
    // The fake records a call before it waits at the gate, so one call means that the command has
    // begun, not that it is done.
    ASSERT_TRUE(settle([&] { return servicesLoader->performedCalls().size() == 1; }));
    EXPECT_EQ(toolbar(), (QStringList{"start:off", "stop:off", "restart:off"}));
    auto menu = page->menu(page->grid().selectedNodes());
    for (QAction *a : menu->actions()) {
        if (a->text() == "Start" || a->text() == "Stop" || a->text() == "Restart") {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    // Tries both ways into a second run, the method and the button's action, which the helper
    // calls although it is off. The calls compared at the end must be the two stops alone.
    page->run(Verb::start);
    perform("start");

    // The window's own events keep being handled while the command waits.
    bool fired = false;
    // A timer of 0 ms fires when events are next processed. If the run blocked this thread, the
    // test would not even get here before the gate opens.
    QTimer::singleShot(0, [&] { fired = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
    EXPECT_EQ(servicesLoader->performsFinishedCount(), 0);

    gate->open();
    finishRun();
    EXPECT_EQ(servicesLoader->performedCalls(), (QStringList{"stop System:a.service", "stop User:b.service"}));
    // No reload has come yet, so the model still has a running and b stopped, and every verb is on
    // again as the run is over.
    EXPECT_EQ(toolbar(), (QStringList{"start:on", "stop:on", "restart:on"}));
}

TEST_F(ServicesPageTest, aRunWithNothingSelectedStillReloadsAndAGonePageDropsItsFollowUps)
{
    load({service("a.service", Domain::user, 1)});
    const int loads = servicesLoader->loadCount();
    // With no service to act on, the run is over before the call returns, yet the reload after 0.6
    // s is still scheduled.
    page->run(Verb::start);
    EXPECT_FALSE(page->isRunning());
    auto gate = holdNextLoad();
    timers->advance(600ms);
    EXPECT_TRUE(m.servicesLoading());
    gate->open();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    EXPECT_EQ(servicesLoader->loadCount(), loads + 1);

    select({"User:a.service"});
    perform("stop");
    finishRun();
    // The page goes after the run but before its timers are due, so both the reload and the check
    // are still pending when it is destroyed.
    page.reset();
    gate = holdNextLoad();
    timers->advance(5s);
    EXPECT_FALSE(m.servicesLoading()) << "neither the reload nor the check outlive the page";
    // No load took this gate; opening it just leaves nothing behind that could wait on it.
    gate->open();
    EXPECT_EQ(servicesLoader->loadCount(), loads + 1);
}

TEST_F(ServicesPageTest, showingThePageLoadsAtMostEveryTenSecondsAndTicksRebuildNothing)
{
    page->pageDidAppear();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    // The model's clock hasn't moved since the first load, so this second visit must not start
    // another.
    page->pageDidAppear();
    EXPECT_EQ(servicesLoader->loadCount(), 1);
    // Eleven seconds are just past the limit of ten, so the next visit loads again.
    clock.advance(11s);
    page->pageDidAppear();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    EXPECT_EQ(servicesLoader->loadCount(), 2);

    // Coming back, the page lists what the window's new Show control says: all of them.
    page->setFilter(ServicesFilter::apple);
    page->rebuild();
    page->pageDidAppear();
    EXPECT_EQ(page->filter(), ServicesFilter::all);

    int rebuilds = 0;
    // The page reports its state after a rebuild, so this callback serves as the count of
    // rebuilds.
    page->onStateChange = [&] { ++rebuilds; };
    sampler->deliver(Snapshot());
    sampler->deliver(Snapshot());
    EXPECT_EQ(rebuilds, 0) << "the sampler's ticks leave the page alone";
    // Goes into the model directly, without a load, and must lead to exactly one rebuild.
    m.setServices({service("a.service", Domain::user, 1)});
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(rows(), QStringList{"User:a.service"});
}

TEST_F(ServicesPageTest, aScreenReaderHearsEveryCellDrawn)
{
    ServiceItem resolved = service("resolved.service", Domain::system, 812, true, "/usr/lib/systemd/systemd-resolved");
    resolved.description = "Network Name Resolution";
    load({resolved, service("acme-sync.service", Domain::user, std::nullopt, false, "/opt/acme/bin/acme-sync")});
    // The page is given a size and shown, and events are processed, so that there are drawn cells
    // to compare with what a screen reader is told.
    page->view()->resize(1180, 600);
    page->view()->show();
    QApplication::processEvents();
    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(page->grid());
    EXPECT_EQ(readName(cells, "System:resolved.service", "pid"), "812");
    EXPECT_EQ(readName(cells, "System:resolved.service", "about"),
              page->cell(node("System:resolved.service"), "about").text);
    // Two empty texts would be equal as well, so the name is also required to say something.
    EXPECT_FALSE(readName(cells, "System:resolved.service", "about").isEmpty());
}
