/*
 * Checks what the Startup Apps page makes of the model's startup items: its rows and groups,
 * cells, menu, toolbar, search, notices and what a screen reader is told. Items mostly go straight
 * into the model, and the page rebuilds its rows once the due timers are run. Tests that switch,
 * remove or refresh also fill the fake loader, because a reload reads its list and not the
 * model's. Rows are found by id and selected in the grid, then acted on through the menu, the
 * toolbar or the page's own methods. Work runs on in the background, so a test waits for it before
 * it reads what the fakes recorded.
 */
#include "support/AccessibleTable.h"
#include "support/AccessibleTree.h"
#include "support/ModelFixture.h"

#include "platform/SettingsKeys.h"
#include "ui/kit/NoticeBar.h"
#include "ui/pages/StartupPage.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace corvint;
using namespace corvint::test;

namespace {

// 64 bits wide like a sample's memory, so that limits such as 300 MiB plus one byte stay exact.
constexpr std::uint64_t MiB = 1ull << 20;

// An item that can be switched here and gets a row of its own, as it has no vendor key to be
// grouped by. The name and the display name start out equal; tests change one of them where the
// difference counts.
StartupItem item(const QString &id, const QString &name, bool enabled = true)
{
    StartupItem i;
    i.id = id;
    i.name = name;
    i.displayName = name;
    i.publisher = QStringLiteral("Acme");
    i.enabled = enabled;
    i.canToggleHere = true;
    return i;
}

// One of three items of the vendor "acme": the node "group:vendor:acme".
StartupItem acme(const QString &id, const QString &name, bool enabled = true)
{
    StartupItem i = item(id, name, enabled);
    // The key is what groups the items, and the vendor's name becomes the group's title. It
    // differs from the publisher "Acme", so a test can tell which of the two a cell shows.
    i.vendorKey = QStringLiteral("acme");
    i.vendorName = QStringLiteral("Acme Corp");
    return i;
}

// An item whose program is gone. It still counts as enabled, and it has a launch file to show but
// no path to a program.
StartupItem missing(const QString &id, const QString &name)
{
    StartupItem i = item(id, name, true);
    i.missing = true;
    i.publisher = QStringLiteral("Program missing");
    i.plistPath = QStringLiteral("/fixture/LaunchAgents/") + id + QStringLiteral(".plist");
    return i;
}

// Only the pid, the memory in bytes and the CPU vary, as these are what the impact tests need; the
// rest is filler that a sample must have.
ProcSample process(std::int32_t pid, std::uint64_t memory, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", "p", QString("/usr/bin/p"), pid, 1.7e9, false, true, true);
    p.memory = memory;
    p.cpu = cpu;
    return p;
}

// Lists only the nodes given, not their children, so a collapsed or expanded group counts as one
// id. One string keeps failure messages short.
QString ids(const GridNode::List &nodes)
{
    QStringList out;
    for (const auto &n : nodes)
        out << n->id;
    return out.join(' ');
}

// Separators become "-", which makes the grouping of the entries part of the comparison. Whether
// an entry is enabled isn't shown.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Triggers the first entry with the title. A missing title fails the test here by name, and the
// test goes on.
void choose(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == title) {
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu item " << title.toStdString();
}

struct StartupPageTest : ModelFixture {
    AppModel &m = makeModel();
    // The openers share this list, so tests see not just what was opened but also in which order
    // across them.
    QStringList opened;
    std::unique_ptr<StartupPage> page;

    StartupPageTest()
    {
        StartupPage::Openers openers;
        openers.reveal = [this](const QString &path) { opened << "reveal " + path; };
        openers.searchOnline = [this](const QString &name) { opened << "search " + name; };
        openers.loginItemsSettings = [this] { opened << "login items"; };
        openers.automationSettings = [this] { opened << "automation"; };
        openers.fullDiskAccessSettings = [this] { opened << "full disk access"; };
        page = std::make_unique<StartupPage>(m, openers);
        page->grid().setFadesRows(false);
        page->view()->resize(900, 500);
    }
    // The page goes first, while the model it reads and the list its openers write to still exist.
    ~StartupPageTest() override { page.reset(); }

    // Publishes the items as a load would and lets the page rebuild on its next turn.
    void publish(std::vector<StartupItem> items)
    {
        // This fills only the model. When a test's action ends in a reload, the loader's list has
        // to hold the same items, or the rows change under the test.
        m.setStartupItems(std::move(items));
        timers->runDue();
    }
    // Searches depth first, into collapsed groups too. It returns a share of the node, or nullptr
    // when no row has the id.
    GridNode::Ptr node(const QString &id) const
    {
        // A lambda can't name itself, so it is handed to itself as its first argument in order to
        // recurse.
        const auto walk = [&](const auto &self, const GridNode::List &list) -> GridNode::Ptr {
            for (const auto &n : list) {
                if (n->id == id)
                    return n;
                if (auto found = self(self, n->children))
                    return found;
            }
            return nullptr;
        };
        return walk(walk, page->grid().roots());
    }
    // Collects the rows first and replaces the selection in one step, so the page sees one change.
    // An empty list clears the selection; an id without a row fails the test and is left out.
    void select(const QStringList &list)
    {
        QItemSelection selection;
        for (const QString &id : list) {
            const GridNode::Ptr n = node(id);
            EXPECT_TRUE(n) << id.toStdString();
            if (!n)
                continue;
            const QModelIndex index = page->grid().model()->indexOf(n.get());
            selection.select(index, index);
        }
        page->grid().outline()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
    }
    // The result points into the vector passed in, so the caller must keep that vector for as long
    // as it uses the action.
    const ToolbarAction &action(const std::vector<ToolbarAction> &actions, const QString &id)
    {
        for (const ToolbarAction &a : actions) {
            if (a.id == id)
                return a;
        }
        // There is no action to refer to here, and the exception ends the test instead of letting
        // it go on with a wrong one.
        throw std::runtime_error("no action");
    }
    // Waits for both halves of the work: no item is being changed and no load runs. It returns at
    // once when nothing has begun, so call it after the action.
    void finishWork()
    {
        ASSERT_TRUE(settle([&] { return !model->startupLoading() && model->startupBusy().empty(); }));
    }
    QStringList switched()
    {
        // Returns a copy made under the lock, because the loader may add to the list from another
        // thread.
        std::lock_guard lock(startup->mutex);
        return startup->switched;
    }
};

} // namespace

// The page's rows come from the vendor keys: the three items of "acme" share one row with the
// items as its children, while "solo" stands by itself.
TEST_F(StartupPageTest, groupsOfOneAreItemRowsAndLargerGroupsCollapsedRowsWithTheirItems)
{
    StartupItem helper = acme("a.helper", "Acme Helper");
    helper.detail = QStringLiteral("updater");
    publish({item("solo", "Solo"), acme("a.login", "Acme", false), helper, acme("a.sync", "Acme Sync")});

    // Sorted by name, "Acme Corp" comes before "Solo" although solo was published first. The
    // children are sorted the same way: "Acme", "Acme Helper", "Acme Sync".
    EXPECT_EQ(ids(page->grid().roots()), "group:vendor:acme solo");
    const GridNode::Ptr group = node("group:vendor:acme");
    ASSERT_TRUE(group);
    EXPECT_EQ(ids(group->children), "a.login a.helper a.sync");
    EXPECT_TRUE(page->grid().expandedIDs().isEmpty()) << "groups start collapsed";
    // Casting the payload's address gives nullptr for a wrong type, where the cast by value on the
    // next line would throw.
    ASSERT_TRUE(std::any_cast<StartupPage::Item>(&node("solo")->payload));
    // The payload is a variant, since a row stands either for one item or for a group.
    EXPECT_TRUE(std::holds_alternative<StartupItem>(std::any_cast<StartupPage::Item>(node("solo")->payload)));

    const GridCell name = page->cell(*group, "name");
    EXPECT_EQ(name.text, "Acme Corp");
    EXPECT_EQ(name.suffix, "(3)");
    EXPECT_FALSE(name.secondary);
    EXPECT_EQ(page->cell(*node("a.helper"), "name").secondary, "updater");
    // a.login is off, so two of the three count. The text is built from the group's items, as the
    // group has no state of its own.
    EXPECT_EQ(page->cell(*group, "status").text, "2 of 3 enabled");
    // Counts the top rows alone: the group and solo.
    EXPECT_EQ(page->grid().model()->rowCount(), 2);
}

// Four items for the special cases: one with all its details, one whose program is missing, one
// that is off and one with empty texts.
TEST_F(StartupPageTest, cellsAndSortKeys)
{
    StartupItem agent = item("agent", "Agent");
    agent.kind = StartupItem::Kind::agent;
    agent.when = StartupItem::When::scheduled;
    agent.scope = LaunchdPlist::Scope::user;
    agent.label = QStringLiteral("org.example.agent");
    agent.executablePath = QStringLiteral("/usr/bin/agent");
    // The same path as the executable's; the tooltip checked below names it only once.
    agent.scriptPath = QStringLiteral("/usr/bin/agent");
    StartupItem gone = missing("gone", "Gone");
    // Makes the shown publisher differ from its sort key: the cell shows the vendor, while the key
    // stays at the publisher "Program missing".
    gone.vendorName = QStringLiteral("Old Vendor");
    StartupItem off = item("off", "Off", false);
    StartupItem blank = item("blank", "");
    blank.publisher.clear();
    publish({agent, gone, off, blank});

    struct Row {
        const char *node;
        const char *column;
        QString text;
        std::optional<CellColor> color;
        SortKey key;
    };
    const auto secondary = CellColor::secondaryLabel();
    // Names are grey for an item that is missing or off and have no color of their own otherwise.
    // Impact sorts by its number and not by its word, here 0 for an item that doesn't run. An
    // unknown column gives an empty cell and an empty key.
    for (const Row &r : {
             Row{"agent", "name", "Agent", std::nullopt, SortKey::text("Agent")},
             Row{"agent", "publisher", "Acme", secondary, SortKey::text("Acme")},
             Row{"agent", "kind", "Launch agent", secondary, SortKey::text("Launch agent")},
             Row{"agent", "when", "On a schedule", secondary, SortKey::text("On a schedule")},
             Row{"agent", "scope", "You", secondary, SortKey::text("You")},
             Row{"agent", "label", "org.example.agent", secondary, SortKey::text("org.example.agent")},
             Row{"agent", "impact", "Not running", CellColor::tertiaryLabel(), SortKey::number(0)},
             Row{"agent", "status", "Enabled", std::nullopt, SortKey::text("Enabled")},
             Row{"gone", "name", "Gone", secondary, SortKey::text("Gone")},
             Row{"gone", "publisher", "Old Vendor", secondary, SortKey::text("Program missing")},
             Row{"off", "name", "Off", secondary, SortKey::text("Off")},
             Row{"off", "label", "", secondary, SortKey::text("")},
             Row{"blank", "name", "", std::nullopt, SortKey::text("")},
             Row{"blank", "publisher", "", secondary, SortKey::text("")},
             Row{"blank", "nonsense", "", std::nullopt, SortKey::text("")},
         }) {
        const GridNode::Ptr n = node(r.node);
        ASSERT_TRUE(n) << r.node;
        const GridCell cell = page->cell(*n, r.column);
        EXPECT_EQ(cell.text, r.text) << r.node << " " << r.column;
        EXPECT_EQ(cell.textColor, r.color) << r.node << " " << r.column;
        EXPECT_FALSE(cell.heat || cell.meter || cell.bold);
        EXPECT_EQ(page->sortKey(*n, r.column), r.key) << r.node << " " << r.column;
    }
    // The icon's symbol follows the kind of item: a launch agent, an item whose program is
    // missing, and the plain case.
    EXPECT_EQ(page->cell(*node("agent"), "name").iconSymbol, "terminal");
    EXPECT_EQ(page->cell(*node("agent"), "name").tooltip, "/usr/bin/agent");
    EXPECT_EQ(page->cell(*node("gone"), "name").iconSymbol, "questionmark.app.dashed");
    EXPECT_EQ(page->cell(*node("off"), "name").iconSymbol, "gearshape");
    EXPECT_EQ(page->cell(*node("agent"), "impact").tooltip, "From the memory and CPU it's using right now.");

    // A row without a page payload is empty everywhere.
    const GridNode::Ptr foreign = GridNode::make("x", GridNode::Kind::row, 42);
    EXPECT_EQ(page->cell(*foreign, "name"), GridCell());
    EXPECT_EQ(page->sortKey(*foreign, "name"), SortKey::text(""));
    // With no items behind it, such a row gives the menu and the toolbar nothing to act on.
    EXPECT_TRUE(StartupPage::itemsOf(*foreign).empty());
}

// The cases go through the order of precedence: an item being changed comes before anything else,
// then missing programs, then the count of enabled items, and the reason for being off only for a
// single item.
TEST_F(StartupPageTest, statusFollowsBusyMissingCountsAndReasons)
{
    StartupItem offHere = item("h", "H", false);
    offHere.offReason = StartupItem::OffReason::switchedOff;
    StartupItem offSettings = item("s", "S", false);
    offSettings.offReason = StartupItem::OffReason::systemSettings;
    const StartupItem on = item("on", "On");
    const StartupItem off = item("off", "Off", false);
    // Being busy is known to the model by id and isn't a field of the item, so the case below
    // needs an item with just this id.
    m.setStartupBusy({"busy"});

    struct Case {
        const char *what;
        std::vector<StartupItem> items;
        QString text;
        bool secondary;
    };
    // An empty list reads "Program missing", since "all of them are missing" holds for no items as
    // well. With several items, "1 of 3 enabled" appears only when some but not all are on. Of the
    // reasons for being off, just the one set in the system's settings changes the word.
    for (const Case &c : {
             Case{"busy wins", {on, item("busy", "B"), missing("m", "M")}, "Changing\u2026", true},
             Case{"all missing", {missing("m", "M"), missing("n", "N")}, "Program missing", true},
             Case{"none", {}, "Program missing", true},
             Case{"all of several", {on, on}, "Enabled", false},
             Case{"some of several", {on, off, off}, "1 of 3 enabled", false},
             Case{"none of several", {off, off}, "Disabled", true},
             Case{"one on", {on}, "Enabled", false},
             Case{"one off, no reason", {off}, "Disabled", true},
             Case{"one switched off here", {offHere}, "Disabled", true},
             Case{"one off in settings", {offSettings}, "Off in System Settings", true},
         }) {
        const GridCell cell = page->status(c.items);
        EXPECT_EQ(cell.text, c.text) << c.what;
        EXPECT_EQ(cell.textColor == CellColor::secondaryLabel(), c.secondary) << c.what;
        // Only a missing program needs explaining, so only that text comes with a tooltip.
        EXPECT_EQ(cell.tooltip.has_value(), c.text == "Program missing") << c.what;
    }
}

// The limits are exclusive. High needs more than 300 MiB or more than 0.05 of CPU, Medium more
// than 80 MiB or more than 0.01, and Low is what remains for an item that runs. One of the two
// values is enough.
TEST_F(StartupPageTest, impactThresholdsCountEachRunningPidOnce)
{
    // Pids 1 and 2 sit exactly on the limits, and 5 to 8 pass one limit each by a little while the
    // other value is 0. Pids 3 and 4 stay below 300 MiB alone and pass it together.
    sampler->deliver(Snapshot(1, 1,
                              {process(1, 300 * MiB, 0.05), process(2, 80 * MiB, 0.01), process(3, 200 * MiB, 0),
                               process(4, 150 * MiB, 0), process(5, 81 * MiB, 0), process(6, 0, 0.011),
                               process(7, 300 * MiB + 1, 0), process(8, 0, 0.0501)},
                              {}, {}));
    const auto running = [](std::vector<std::int32_t> pids) {
        StartupItem i = item("i", "I");
        i.runningPids = std::move(pids);
        return i;
    };
    struct Case {
        const char *what;
        std::vector<StartupItem> items;
        QString text;
        double level;
    };
    // 200 and 150 MiB make 350, which is High. Pid 3 named three times over two items still counts
    // as 200 MiB and stays Medium; added up each time it would be 600 and High. A pid that the
    // snapshot doesn't have counts as not running.
    for (const Case &c : {
             Case{"no pids", {running({})}, "Not running", 0},
             Case{"pids not in the snapshot", {running({99})}, "Not running", 0},
             Case{"exactly 300 MiB and 0.05", {running({1})}, "Medium", 0.5},
             Case{"exactly 80 MiB and 0.01", {running({2})}, "Low", 0.15},
             Case{"200 MiB + 150 MiB", {running({3}), running({4})}, "High", 0.9},
             Case{"one pid twice", {running({3, 3}), running({3})}, "Medium", 0.5},
             Case{"just over 80 MiB", {running({5})}, "Medium", 0.5},
             Case{"just over 0.01", {running({6})}, "Medium", 0.5},
             Case{"just over 300 MiB", {running({7})}, "High", 0.9},
             Case{"just over 0.05", {running({8})}, "High", 0.9},
         }) {
        const auto [text, level] = page->impact(c.items);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_DOUBLE_EQ(level, c.level) << c.what;
    }

    // The next snapshot is read, not the one the index was made of.
    sampler->deliver(Snapshot(2, 1, {process(3, 400 * MiB, 0)}, {}, {}));
    // Pid 3 has grown to 400 MiB and pid 1 has gone. An index kept from the first snapshot would
    // still answer Medium for both.
    EXPECT_EQ(page->impact({running({3})}).first, "High");
    EXPECT_EQ(page->impact({running({1})}).first, "Not running");
}

// An entry appears when at least one selected item has what it needs, so each selection here
// leaves out different entries.
TEST_F(StartupPageTest, menuOffersWhatTheSelectedItemsAllow)
{
    StartupItem app = item("app", "App", false);
    app.iconPath = QStringLiteral("/fixture/app.desktop");
    app.plistPath = QStringLiteral("/fixture/app.plist");
    app.label = QStringLiteral("org.example.app");
    // 0 counts as a pid like others. With it first in the list, the page can't take "0" to mean
    // "no process" without failing this test.
    app.runningPids = {0};
    StartupItem on = item("on", "On");
    on.runningPids = {41, 42};
    StartupItem fixed = item("fixed", "Fixed");
    fixed.canToggleHere = false;
    fixed.appPath = QStringLiteral("/fixture/fixed");
    publish({app, on, fixed, missing("gone", "Gone"), missing("gone2", "Gone Too")});

    // app is off, but "on" is enabled, so the entry reads Disable. gone brings Remove, and the
    // launch file and the processes come from app.
    select({"app", "on", "gone"});
    auto menu = page->menu(page->grid().selectedNodes());
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu.get()), QStringList({"Disable", "Remove\u2026", "-", "Show in File Manager",
                                               "Show Launch File", "Search Online", "Show Processes"}));
    // app has neither a program nor an app path, so the path of its icon is what gets revealed.
    choose(menu.get(), "Show in File Manager");
    choose(menu.get(), "Show Launch File");
    choose(menu.get(), "Search Online");
    // The search uses the label when the item has one; the item "fixed" further down has none and
    // is searched for by its name.
    EXPECT_EQ(opened,
              QStringList({"reveal /fixture/app.desktop", "reveal /fixture/app.plist", "search org.example.app"}));
    choose(menu.get(), "Show Processes");
    EXPECT_EQ(m.pendingDetailsPid, 0) << "the first pid in item order";
    EXPECT_EQ(m.page(), Page::details);

    select({"fixed"});
    menu = page->menu(page->grid().selectedNodes());
    // The item can't be switched here, so the entry leads to the settings. It has no launch file
    // and no pids, and the entries for these are absent.
    EXPECT_EQ(titles(menu.get()),
              QStringList({"Change in System Settings\u2026", "-", "Show in File Manager", "Search Online"}));
    opened.clear();
    choose(menu.get(), "Change in System Settings\u2026");
    choose(menu.get(), "Search Online");
    EXPECT_EQ(opened, QStringList({"login items", "search Fixed"}));

    select({"gone", "gone2"});
    menu = page->menu(page->grid().selectedNodes());
    // Nothing but leftovers: there is nothing to switch and no program to show, just the removal
    // and the launch files.
    EXPECT_EQ(titles(menu.get()), QStringList({"Remove\u2026", "-", "Show Launch File", "Search Online"}));
    // The answer is queued before the entry is chosen, because removing asks first.
    dialogs->answers.push_back(true);
    choose(menu.get(), "Remove\u2026");
    finishWork();
    {
        std::lock_guard lock(startup->mutex);
        // Both leftovers go to the loader in one call, whose ids the fake joins with a comma.
        EXPECT_EQ(startup->removed, QStringList({"gone,gone2"}));
    }

    EXPECT_FALSE(page->menu({})) << "nothing selected, no menu";
}

// Follows one set of actions through several selections, then performs each action and checks what
// reached the loader, the toast or the openers.
TEST_F(StartupPageTest, toolbarLabelsStatesAndActions)
{
    StartupItem fixed = item("fixed", "Fixed", false);
    fixed.canToggleHere = false;
    fixed.toggleNote = QStringLiteral("Only its app switches this.");
    StartupItem quiet = item("quiet", "Quiet", true);
    quiet.canToggleHere = false;
    // The same items go into the loader and the model, as the reloads that follow the switch and
    // the clean-up read the loader's.
    startup->list.items = {item("on", "On"),    item("off", "Off", false), fixed, quiet, missing("g1", "G1"),
                           missing("g2", "G2"), missing("g3", "G3")};
    publish(startup->list.items);
    // Fetched once and kept. The label and the state are functions that answer for the selection
    // at the time of the call, so the actions needn't be fetched again. The three references below
    // point into this vector.
    const std::vector<ToolbarAction> actions = page->toolbarActions();
    ASSERT_EQ(actions.size(), 3u);
    const ToolbarAction &toggle = action(actions, "toggle");
    const ToolbarAction &cleanup = action(actions, "cleanup");
    const ToolbarAction &refresh = action(actions, "refresh");
    using Label = std::pair<QString, QString>;

    struct Case {
        QStringList selection;
        bool enabled;
        Label label;
    };
    // Leftovers can't be switched, so g1 and g2 leave the button off. Where an item can be
    // switched here, only such items decide the word: off with quiet reads Enable although quiet
    // is on. quiet alone keeps the button on, because pressing it leads to the settings.
    for (const Case &c : {
             Case{{}, false, {"Enable", "checkmark.circle"}},
             Case{{"g1", "g2"}, false, {"Enable", "checkmark.circle"}},
             Case{{"on", "off"}, true, {"Disable", "nosign"}},
             Case{{"off"}, true, {"Enable", "checkmark.circle"}},
             Case{{"off", "quiet"}, true, {"Enable", "checkmark.circle"}},
             Case{{"quiet"}, true, {"Disable", "nosign"}},
         }) {
        select(c.selection);
        EXPECT_EQ(toggle.isEnabled(), c.enabled) << c.selection.join(',').toStdString();
        EXPECT_EQ(toggle.label(), c.label) << c.selection.join(',').toStdString();
        EXPECT_FALSE(toggle.isOn) << "Enable and Disable are push buttons, never on";
    }
    EXPECT_TRUE(cleanup.isEnabled());
    EXPECT_EQ(cleanup.label(), Label("Clean Up 3 Leftovers", "sparkles"));
    EXPECT_TRUE(refresh.isEnabled());

    // A mixed selection switches everything off.
    select({"on", "off"});
    toggle.perform();
    finishWork();
    // "off" is already off, so just the item "on" is sent to the loader.
    EXPECT_EQ(switched(), QStringList({"on off"}));

    // Nothing switchable here: the first note as a toast for 5 s, then the desktop's startup settings.
    select({"quiet", "fixed"});
    // quiet has no note, so the toast takes that of fixed.
    toggle.perform();
    ASSERT_TRUE(m.toast());
    EXPECT_EQ(m.toast()->text, "Only its app switches this.");
    EXPECT_EQ(m.toast()->symbol, "info.circle.fill");
    EXPECT_EQ(opened, QStringList({"login items"}));
    // 4900 ms leave the toast up, and 200 more make 5100, past its 5 s. Moving the clock alone
    // does nothing; the timers that have come due must be run.
    clock.advance(std::chrono::milliseconds(4900));
    timers->runDue();
    EXPECT_TRUE(m.toast());
    clock.advance(std::chrono::milliseconds(200));
    timers->runDue();
    EXPECT_FALSE(m.toast());
    select({"quiet"});
    toggle.perform();
    EXPECT_FALSE(m.toast()) << "no note, no toast";
    EXPECT_EQ(opened, QStringList({"login items", "login items"}));

    // Clean-up takes every leftover, whatever is selected.
    select({"on"});
    // Lets the question of the clean-up be answered with yes.
    dialogs->answers.push_back(true);
    cleanup.perform();
    finishWork();
    {
        std::lock_guard lock(startup->mutex);
        EXPECT_EQ(startup->removed, QStringList({"g1,g2,g3"}));
    }
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown.front().title.contains("the leftovers"));
    // The reload has published a list without the leftovers, but the page rebuilds only with the
    // next due timers. After that the button is off and has lost its count.
    timers->runDue();
    EXPECT_FALSE(cleanup.isEnabled());
    EXPECT_EQ(cleanup.label(), Label("Clean Up Leftovers", "sparkles"));

    const int loads = startup->loadCount();
    refresh.perform();
    finishWork();
    EXPECT_EQ(startup->loadCount(), loads + 1);
}

// Selecting a group stands for its items, so an item chosen along with its group turns up twice.
// Both ways of switching, the menu and toggle, must send it once.
TEST_F(StartupPageTest, aGroupSelectedWithItsOwnItemSwitchesThatItemOnce)
{
    // Reloads after a switch read the same list, so the rows stay.
    startup->applies = false;
    startup->list.items = {acme("a1", "A1"), acme("a2", "A2", false), acme("a3", "A3")};
    publish(startup->list.items);
    // Groups start collapsed; expanding gives a1 a visible row of its own to select beside its
    // group.
    page->grid().expandAll(true);
    select({"group:vendor:acme", "a1"});
    // The title counts the selected rows, the group and the item, while the items behind them are
    // three and one, four in all.
    EXPECT_EQ(page->selectedTitle(), "2 items");
    EXPECT_EQ(page->selected().size(), 4u) << "the item once through its group and once itself";

    auto menu = page->menu(page->grid().selectedNodes());
    choose(menu.get(), "Disable");
    finishWork();
    // a1 is sent once although it was found twice, and a2 not at all, because it is already off.
    EXPECT_EQ(switched(), QStringList({"a1 off", "a3 off"}));

    {
        // The fake keeps adding to this list, so the first round is emptied before the second is
        // checked.
        std::lock_guard lock(startup->mutex);
        startup->switched.clear();
    }
    select({"group:vendor:acme", "a3"});
    page->toggle();
    finishWork();
    // The same result again is possible because the fake doesn't apply the switch: after the
    // reload, a1 and a3 are still enabled.
    EXPECT_EQ(switched(), QStringList({"a1 off", "a3 off"}));

    select({"a2"});
    EXPECT_EQ(page->selectedTitle(), "A2");
    select({});
    EXPECT_EQ(page->selectedTitle(), "");
}

// Each match comes from another field: a1 from its name, l from its label and p from its
// publisher, whatever the case. a2 and x match nowhere.
TEST_F(StartupPageTest, searchKeepsMatchingItemsAndAGroupOfOneBecomesItsItem)
{
    StartupItem labelled = item("l", "Backup");
    labelled.label = QStringLiteral("org.example.SYNCd");
    StartupItem byPublisher = item("p", "Helper");
    byPublisher.publisher = QStringLiteral("SyncSoft");
    publish({acme("a1", "Acme Sync"), acme("a2", "Acme Mail"), labelled, byPublisher, item("x", "Other")});

    // The spaces and the tab are dropped before matching, so the query the page keeps is "sync".
    page->searchChanged("  \tsync ");
    EXPECT_EQ(page->query(), "sync");
    timers->runDue();
    // Of the vendor's two items only one is left, and a group of one is shown as the item itself,
    // hence "a1" and not "group:vendor:acme".
    EXPECT_EQ(ids(page->grid().roots()), "a1 l p");

    page->searchChanged("nothing here");
    // The due timers aren't run here: a new search rebuilds the rows within the call.
    EXPECT_TRUE(page->grid().roots().empty());
    EXPECT_EQ(page->grid().emptyMessage(), "Nothing matches \u201cnothing here\u201d.");
    page->searchChanged("");
    // All five items are back, in four rows, since a1 and a2 form their group again.
    EXPECT_EQ(page->grid().roots().size(), 4u);
}

TEST_F(StartupPageTest, searchMatchesTheDisplayNameNotTheDetailInTheName)
{
    // As completion leaves it: the name is the display name with the detail after it (the declarative Startup page
    // matches the name, and finds this item by its detail).
    StartupItem helper = item("helper", "Acme Helper");
    // Only the name changes; the display name stays "Acme Helper" as the helper function set it.
    helper.name = QStringLiteral("Acme Helper (updater)");
    helper.detail = QStringLiteral("updater");
    publish({helper, item("other", "Other")});

    // "updater" stands in the name and the detail, but not in the display name or the publisher,
    // so nothing may be found.
    page->searchChanged("updater");
    EXPECT_TRUE(page->grid().roots().empty());
    EXPECT_EQ(page->grid().emptyMessage(), "Nothing matches \u201cupdater\u201d.");
    page->searchChanged("helper");
    EXPECT_EQ(ids(page->grid().roots()), "helper");
}

TEST_F(StartupPageTest, emptyMessagesFollowLoading)
{
    // Before the first load there are no items either, but saying that nothing starts would be
    // premature, so the page speaks of reading already.
    EXPECT_EQ(page->grid().emptyMessage(), "Reading what starts when you log in\u2026");
    m.setStartupLoading(true);
    EXPECT_EQ(page->grid().emptyMessage(), "Reading what starts when you log in\u2026");
    // The end of the load with no items changes the message at once, without the timers being run.
    m.setStartupLoading(false);
    EXPECT_EQ(page->grid().emptyMessage(), "Nothing starts by itself.");
    EXPECT_EQ(page->grid().emptyLabel()->text(), "Nothing starts by itself.");
}

// Walks through the three notices in turn. At each step one shows at most: the question about
// login apps, then the notice after a refusal, then the one about access.
TEST_F(StartupPageTest, noticesUnderTheDesignsCapabilities)
{
    // Capabilities under which each of the three notices can come up, unlike those of the system
    // the tests run on.
    startup->answers = {true, true, false};
    page->updateNotices();
    // The ask and access notices may not have been made yet, so their pointers are checked first;
    // the automation notice is there from the start. isHidden is used because the page isn't shown
    // in a window here, and isVisible would be false for all of them.
    const auto shown = [&] {
        QStringList out;
        if (page->askNotice() && !page->askNotice()->isHidden())
            out << "ask";
        if (!page->notice()->isHidden())
            out << "automation";
        if (page->accessNotice() && !page->accessNotice()->isHidden())
            out << "access";
        return out.join(' ');
    };
    EXPECT_EQ(shown(), "") << "fully readable: nothing to ask";

    m.setStartupFullyReadable(false);
    timers->runDue();
    EXPECT_EQ(shown(), "ask");

    // "Show Login Apps": allowed from now on and read at once; a refusal brings the Automation notice.
    startup->list = {{item("a", "A")}, true, false};
    // Calls what the notice's button calls. It stores the permission and starts a load, and the
    // loader's list set above brings back the refusal.
    page->askNotice()->pressed();
    EXPECT_TRUE(m.defaults().boolValue(SettingsKeys::loginItemsAllowed));
    finishWork();
    // The load was asked to include the login items, which shows that the permission was stored
    // before the load began.
    EXPECT_TRUE(startup->lastIncludeLoginItems);
    timers->runDue();
    EXPECT_EQ(shown(), "automation");
    page->notice()->pressed();
    EXPECT_EQ(opened, QStringList({"automation"}));

    // With the refusal gone the automation notice leaves, and as the list still isn't fully
    // readable, the access notice takes its place.
    m.setLoginItemsDenied(false);
    timers->runDue();
    EXPECT_EQ(shown(), "access");
    page->accessNotice()->dismissed();
    EXPECT_TRUE(m.defaults().boolValue(SettingsKeys::hideStartupAccessNote));
    // Publishing anew makes the page look at its notices again; the stored choice must keep the
    // dismissed one away.
    m.setStartupItems({item("b", "B")});
    timers->runDue();
    EXPECT_EQ(shown(), "");
}

// Tab reaches the notice above the table first, its buttons left to right, then the table's rows and titles, coming
// from what precedes the page in the window, whichever notice shows and however late it was made.
TEST_F(StartupPageTest, tabReachesTheNoticeShownBeforeTheTable)
{
    AccessibleTree tree;
    startup->answers = {true, true, false};
    page->updateNotices();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    layout->addWidget(before);
    layout->addWidget(page->view());
    // The page owns its view: it leaves the window before the window goes, however the test ends.
    const auto giveBack = qScopeGuard([&] { page->view()->setParent(nullptr); });
    window.resize(900, 600);
    window.show();
    // Key presses move the focus only in an active window, so there is no point in going on
    // without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget *rows = page->grid().outline();
    // Starts at the button before the page and presses Tab until the focus is back there, noting
    // what it passes. Six presses are more than the longest expected way, so a focus that never
    // returns ends the loop and shows as extra names.
    const auto walk = [&] {
        before->setFocus(Qt::TabFocusReason);
        QStringList out;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            if (focus == before)
                break;
            out << (focus == rows ? QStringLiteral("rows") : AccessibleTree::name(focus));
        }
        return out.join(", ").toStdString();
    };
    // "Columns" is the name of the stop that follows the rows. With the notices hidden, these two
    // are all that the page adds to the chain.
    EXPECT_EQ(walk(), "rows, Columns") << "no notice";

    m.setStartupFullyReadable(false);
    timers->runDue();
    ASSERT_TRUE(page->askNotice() && page->askNotice()->isVisible());
    // This notice was made after the table, so without care its button would come behind the rows
    // in the chain.
    EXPECT_EQ(walk(), "Show Login Apps, rows, Columns");

    startup->list = {{item("a", "A")}, true, false};
    page->askNotice()->pressed();
    finishWork();
    timers->runDue();
    ASSERT_TRUE(page->notice()->isVisible());
    EXPECT_EQ(walk(), "Open Automation Settings, rows, Columns");

    m.setLoginItemsDenied(false);
    timers->runDue();
    ASSERT_TRUE(page->accessNotice() && page->accessNotice()->isVisible());
    // The access notice has two buttons, and both must come before the rows, the left one first.
    EXPECT_EQ(walk(), "Not Now, Open Settings, rows, Columns");
}

TEST_F(StartupPageTest, noticesNeverShowWhatThisSystemCannotHave)
{
    // Takes the real capabilities of this system in place of made-up ones.
    startup->answers = StartupLoader::systemCapabilities();
    ASSERT_FALSE(startup->answers.hasBackgroundTaskDatabase);
    ASSERT_FALSE(startup->answers.loginItemsNeedConsent);
    m.setStartupItems({item("a", "A")});
    // This and the next two settings are what would bring up a notice if the capabilities allowed
    // it, so only the capabilities can keep them away.
    m.setStartupFullyReadable(false);
    m.setLoginItemsDenied(true);
    m.defaults().set(SettingsKeys::loginItemsAllowed, true);
    timers->runDue();
    page->updateNotices();
    // These two must not even have been made. The automation notice exists in any case, so for
    // that one being hidden is what counts.
    EXPECT_FALSE(page->askNotice());
    EXPECT_FALSE(page->accessNotice());
    EXPECT_TRUE(page->notice()->isHidden());
}

TEST_F(StartupPageTest, aFailedSwitchLeavesThePageUsable)
{
    startup->list.items = {item("a", "A"), item("b", "B")};
    publish(startup->list.items);
    {
        std::lock_guard lock(startup->mutex);
        // Keyed by the item's id: only the switch of a fails, with this text.
        startup->failures["a"] = ActionError::failed("could not switch");
    }
    select({"a"});
    page->toggle();
    // Read right after toggle, before the timers run: the cell asks the model which items are busy
    // and doesn't wait for a rebuild.
    EXPECT_EQ(page->cell(*node("a"), "status").text, "Changing\u2026");
    finishWork();
    timers->runDue();
    ASSERT_EQ(dialogs->shown.size(), 1u) << "the model reports the failure";
    EXPECT_EQ(dialogs->shown.front().kind, "inform");
    // The failed switch left the item as it was, and the busy mark is gone, so the old state shows
    // again.
    EXPECT_EQ(page->cell(*node("a"), "status").text, "Enabled");
    select({"b"});
    EXPECT_EQ(page->selectedTitle(), "B");
}

// Asks the factory that the app itself uses for its pages, so a page class exchanged there is
// noticed here.
TEST_F(StartupPageTest, theMainWindowShowsThisPageForStartupApps)
{
    const PageContainer::PageFactory pages = CorvintAppDelegate::standardPages(m);
    const std::unique_ptr<PageController> made = pages(Page::startup);
    // The pointer cast gives nullptr for another class, so the type is checked without an
    // exception.
    EXPECT_TRUE(dynamic_cast<StartupPage *>(made.get()));
    EXPECT_EQ(made->page(), Page::startup);
}

// One row for each look of a name: plain, grey because it is off and grey because its program is
// missing.
TEST_F(StartupPageTest, aScreenReaderHearsEveryCellDrawnAndWhatTheGreyNameSays)
{
    publish({item("solo", "Solo"), item("off", "Off", false), missing("gone", "Gone")});
    page->view()->show();
    QApplication::processEvents();
    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(page->grid());
    EXPECT_EQ(page->grid().outline()->accessibleName(), "Startup Apps") << "the table is named by its page";
    EXPECT_EQ(readName(cells, "solo", "name"), "Solo");
    // The grey of a name can't be heard, so the reason for it is spoken after the name. An enabled
    // item has nothing to add, and "Solo" is read alone.
    EXPECT_EQ(readName(cells, "off", "name"), "Off Disabled");
    EXPECT_EQ(readName(cells, "gone", "name"), "Gone Program missing");
    EXPECT_EQ(readName(cells, "off", "status"), "Disabled");
    EXPECT_EQ(readName(cells, "solo", "status"), "Enabled");
}
