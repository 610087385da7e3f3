// The declarative Startup Apps page's group rows and item lines: what they say and which control they offer.
#include "support/ModelFixture.h"
#include "support/StartupFixtures.h"

#include "core/Format.h"
#include "ui/declarative/startup/StartupItemLine.h"
#include "ui/declarative/startup/StartupRow.h"

#include <QAction>
#include <QMenu>

#include <memory>

using namespace corvint;
using namespace corvint::test;
using Kind = StartupItem::Kind;
using When = StartupItem::When;
using OffReason = StartupItem::OffReason;

namespace {

// The id and the name are fixed, and the tests vary the items and the publisher. The publisher is
// empty by default, which leaves it out of the subtitle.
StartupGroup group(std::vector<StartupItem> items, const QString &publisher = QString())
{
    StartupGroup g;
    g.id = "vendor:acme";
    g.displayName = "Acme";
    g.publisher = publisher;
    g.items = std::move(items);
    return g;
}

// Changes a copy, so one base item can appear both on and off in a table. A reason of std::nullopt
// stands for an item that is off without saying why.
StartupItem off(StartupItem item, std::optional<OffReason> reason)
{
    item.enabled = false;
    item.offReason = reason;
    return item;
}

// Only the pid and the memory vary, the two values that usage() depends on here: it finds a
// process by its pid and adds up its memory in bytes.
ProcSample process(std::int32_t pid, std::uint64_t memory)
{
    ProcSample p(pid, 1, 1000, "me", "p", std::nullopt, pid, 1.7e9, false, true, true);
    p.memory = memory;
    return p;
}

// One item with a script path is enough for the terminal symbol, even beside a plain program. The
// word in an item's publisher counts too, but in lower case only: "a script runner" gives terminal
// and "Script Works" gives the gear. The publisher looked at is the item's own, as the group's is
// left empty here.
TEST(StartupRowTest, symbolIsTerminalForScriptsOnly)
{
    StartupItem script = startupItem("s", "Script");
    script.scriptPath = "/home/u/bin/start.sh";
    StartupItem lower = startupItem("l", "Lower");
    lower.publisher = "a script runner";
    StartupItem upper = startupItem("u", "Upper");
    upper.publisher = "Script Works";
    const struct {
        const char *name;
        std::vector<StartupItem> items;
        const char *symbol;
    } cases[] = {
        {"a script path", {startupItem("a", "A"), script}, "terminal"},
        {"\"script\" in the publisher", {lower}, "terminal"},
        {"only \"Script\"", {upper}, "gearshape"},
        {"plain programs", {startupItem("a", "A")}, "gearshape"},
        {"no items", {}, "gearshape"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupRow::symbol(group(c.items)), c.symbol);
    }
}

// A leftover group comes first and names no publisher. Next, if no item is enabled, the first
// item's reason decides the text. Otherwise the text tells when the enabled group starts. A
// publisher goes in front with a full stop, which isn't doubled when the name ends in one: "Acme
// Inc." gives "Acme Inc. Opens when you log in".
TEST(StartupRowTest, subtitleSaysWhenItStartsOrWhyNotAndWhoPublishesIt)
{
    const StartupItem login = startupItem("l", "Editor", Kind::loginApp);
    const StartupItem helper = startupItem("h", "Helper", Kind::appAgent);
    const StartupItem scheduled = startupItem("s", "Sweep", Kind::agent, When::scheduled);
    const StartupItem onDemand = startupItem("d", "Index", Kind::agent, When::onDemand);
    const StartupItem atLogin = startupItem("a", "Sync", Kind::agent, When::login);
    // The schedule and on-demand texts need the items to agree; one of each falls back to "Runs in
    // the background". When all items are off, just two reasons have their own text, and the
    // others, or none, read "Off". The order matters there: a first item that was switched off
    // here gives "Off" although the second was switched off by its app. A group without items also
    // reads "Off", so the first item can't be read unchecked.
    const struct {
        const char *name;
        std::vector<StartupItem> items;
        QString publisher;
        bool leftover;
        const char *subtitle;
    } cases[] = {
        {"one leftover", {login}, "Acme", true, "The app it belonged to was deleted."},
        {"three leftovers", {login, helper, scheduled}, "Acme", true, "3 items. The app they belonged to was deleted."},
        {"login app only", {login}, "Acme", false, "Acme. Opens when you log in"},
        {"login app with a helper",
         {login, helper},
         "Acme",
         false,
         "Acme. Opens when you log in, with a background helper"},
        {"all scheduled", {scheduled, scheduled}, "", false, "Runs on a schedule"},
        {"all on demand", {onDemand}, "", false, "Starts when needed"},
        {"scheduled and on demand", {scheduled, onDemand}, "", false, "Runs in the background"},
        {"an agent at login", {atLogin}, "", false, "Runs in the background"},
        {"all off, first in System Settings",
         {off(scheduled, OffReason::systemSettings), off(onDemand, OffReason::byApp)},
         "",
         false,
         "Off in System Settings"},
        {"all off, first by its app", {off(scheduled, OffReason::byApp)}, "", false, "Switched off by its app"},
        {"all off, first switched off here",
         {off(scheduled, OffReason::switchedOff), off(onDemand, OffReason::byApp)},
         "",
         false,
         "Off"},
        {"all off, removed from login", {off(login, OffReason::removedFromLogin)}, "", false, "Off"},
        {"all off, no reason", {off(login, std::nullopt)}, "", false, "Off"},
        {"one of two on", {off(scheduled, OffReason::systemSettings), scheduled}, "", false, "Runs on a schedule"},
        {"publisher ending in a full stop", {login}, "Acme Inc.", false, "Acme Inc. Opens when you log in"},
        {"no items", {}, "", false, "Off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupRow::subtitle(group(c.items, c.publisher), c.leftover), c.subtitle);
    }
}

// There are three outcomes: no value when no item has a running pid, plain "Running" when there
// are pids but the snapshot has none of them, and the memory once some are found. In the full case
// 200 MiB for pid 10 and 150 MiB for pid 11 make 350 MiB. Pid 12 is in the snapshot but belongs to
// no item, so its 999 MiB stay out.
TEST(StartupRowTest, usageSumsTheMemoryOfTheProcessesInTheSnapshot)
{
    StartupItem first = startupItem("a", "A");
    first.runningPids = {10, 11};
    StartupItem second = startupItem("b", "B");
    second.runningPids = {11};
    Snapshot snapshot;
    // These shifts are done in int. The largest, 999 << 20, is 1,047,527,424 and fits; a value of
    // 2048 or more would need a 64-bit operand.
    snapshot.processes = {process(10, 200 << 20), process(11, 150 << 20), process(12, 999 << 20)};
    Snapshot elsewhere;
    elsewhere.processes = {process(12, 999 << 20)};

    EXPECT_EQ(StartupRow::usage(group({startupItem("c", "C")}), snapshot), std::nullopt);
    EXPECT_EQ(StartupRow::usage(group({first, second}), elsewhere), QString("Running"));
    EXPECT_EQ(StartupRow::usage(group({first, second}), snapshot),
              "Running, " + Format::bytes(std::uint64_t(350) << 20))
        << "pid 11, listed twice, counts once";
    // running() keeps pid 11 twice, once for each item that lists it. Dropping the repeat is
    // therefore up to whoever adds up memory from this list.
    EXPECT_EQ(StartupRow::running(group({first, second})), (std::vector<std::int32_t>{10, 11, 11}));
}

// The order of the checks is the point. A busy item gives the spinner, even in a leftover group;
// then a leftover gets Remove; then a group in which nothing can be switched here gets the link;
// what remains gets the switch. The switch is on if any item is enabled, including one that can't
// be switched here, which is why fixed beside offItem still reads as on.
TEST(StartupRowTest, trailingControlTakesTheFirstCaseThatApplies)
{
    using T = StartupRow::Trailing::Kind;
    StartupItem fixed = startupItem("f", "Fixed");
    fixed.canToggleHere = false;
    // A copy of fixed, so it can't be switched here either. Placed second in its case, it shows
    // that the link takes the first note found, not the note of the first item, which has none.
    StartupItem noted = fixed;
    noted.id = "n";
    noted.toggleNote = "Enabled for all users; switch it in <b>/etc</b>.";
    const StartupItem on = startupItem("on", "On");
    const StartupItem offItem = off(startupItem("off", "Off"), OffReason::switchedOff);
    const QString onTip = "On: starts by itself. Switch off to stop that from your next login.";
    // The string in the expected value is the note for a link and the tip for a switch. A busy id
    // from outside the group, "other", must not bring up the spinner.
    const struct {
        const char *name;
        std::vector<StartupItem> items;
        bool leftover;
        std::set<QString> busy;
        StartupRow::Trailing trailing;
    } cases[] = {
        {"busy leftover", {missingItem(on)}, true, {"on"}, {T::spinner, {}, false}},
        {"busy group", {fixed, on}, false, {"on"}, {T::spinner, {}, false}},
        {"leftover", {missingItem(on)}, true, {"other"}, {T::remove, {}, false}},
        {"nothing switchable", {fixed}, false, {}, {T::link, "Switched in your desktop's startup settings.", false}},
        {"first note wins", {fixed, noted}, false, {}, {T::link, *noted.toggleNote, false}},
        {"any on", {offItem, on}, false, {}, {T::toggle, onTip, true}},
        {"all off", {offItem}, false, {}, {T::toggle, "Off: won't start by itself.", false}},
        {"on but not switchable beside a switchable one", {fixed, offItem}, false, {}, {T::toggle, onTip, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupRow::trailing(group(c.items), c.leftover, c.busy), c.trailing);
    }
}

// Checks one line below an opened group. Being a daemon outranks the schedule, so a scheduled
// daemon reads "System helper" and not "Runs on a schedule".
TEST(StartupRowTest, lineSaysWhatTheItemIsAndOffersOneControl)
{
    const struct {
        Kind kind;
        When when;
        const char *text;
    } kinds[] = {
        {Kind::loginApp, When::login, "Opens at login"},      {Kind::appAgent, When::onDemand, "Background helper"},
        {Kind::agent, When::scheduled, "Runs on a schedule"}, {Kind::agent, When::login, "Background helper"},
        {Kind::agent, When::onDemand, "Background helper"},   {Kind::daemon, When::scheduled, "System helper"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(StartupItemLine::kind(startupItem("a", "A", k.kind, k.when)), k.text);
    }

    // Has both a label and a program path, so the expected subline shows that the label wins. The
    // path is used when there is no label, and the subline is empty without either. The title
    // works the same way: the detail first, else the kind's text.
    StartupItem detailed = startupItem("d", "D", Kind::agent, When::scheduled);
    detailed.detail = "Weekly sweep";
    detailed.label = "sweep.timer";
    detailed.appPath = "/opt/sweep";
    StartupItem pathOnly = startupItem("p", "P");
    pathOnly.appPath = "/opt/p";
    EXPECT_EQ(StartupItemLine::title(detailed), "Weekly sweep");
    EXPECT_EQ(StartupItemLine::subline(detailed), "sweep.timer");
    EXPECT_EQ(StartupItemLine::title(pathOnly), "Background helper");
    EXPECT_EQ(StartupItemLine::subline(pathOnly), "/opt/p");
    EXPECT_EQ(StartupItemLine::subline(startupItem("n", "N")), "");

    using T = StartupItemLine::Trailing::Kind;
    StartupItem fixed = startupItem("f", "Fixed");
    fixed.canToggleHere = false;
    StartupItem noted = fixed;
    noted.toggleNote = "Needs the desktop's own settings.";
    // A busy item shows the spinner even if its program is missing. A missing program comes next,
    // then the two outside reasons for being off, which show as plain text with no switch. An item
    // switched off here keeps its switch so that it can be turned on again. Unlike the group's
    // row, a line without a note leaves the link's note empty and fills in no general sentence.
    const struct {
        const char *name;
        StartupItem item;
        std::set<QString> busy;
        StartupItemLine::Trailing trailing;
    } cases[] = {
        {"busy and missing", missingItem(startupItem("a", "A")), {"a"}, {T::spinner, {}, {}, false}},
        {"missing", missingItem(startupItem("a", "A")), {}, {T::status, "Program missing", {}, false}},
        {"off in System Settings",
         off(startupItem("a", "A"), OffReason::systemSettings),
         {},
         {T::status, "Off in System Settings", {}, false}},
        {"off by its app",
         off(startupItem("a", "A"), OffReason::byApp),
         {},
         {T::status, "Switched off by its app", {}, false}},
        {"off here", off(startupItem("a", "A"), OffReason::switchedOff), {}, {T::toggle, {}, {}, false}},
        {"on", startupItem("a", "A"), {"other"}, {T::toggle, {}, {}, true}},
        {"not switchable, with a note", noted, {}, {T::link, {}, *noted.toggleNote, false}},
        {"not switchable", fixed, {}, {T::link, {}, {}, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupItemLine::trailing(c.item, c.busy), c.trailing);
    }
}

// Builds rows over a real model but swaps the openers for functions that write down what they were
// asked to open. Tests can then compare targets and order without starting a file manager or a
// browser. The model has to exist before entries() or choose() runs, since both dereference it.
class StartupRowMenuTest : public ModelFixture {
protected:
    StartupRowMenuTest()
    {
        makeModel();
        openers.reveal = [this](const QString &path) { opened << "reveal " + path; };
        openers.searchOnline = [this](const QString &name) { opened << "search " + name; };
        openers.loginItemsSettings = [this] { opened << "settings"; };
    }

    // Lists the menu's texts in order, with "-" for a separator. The caller of menu() has to
    // delete it, hence the unique_ptr; declared after the row, the menu is destroyed before it.
    QStringList entries(const StartupGroup &g)
    {
        StartupRow row(g, *model, false, openers);
        std::unique_ptr<QMenu> menu(row.menu());
        QStringList out;
        for (QAction *action : menu->actions())
            out << (action->isSeparator() ? "-" : action->text());
        return out;
    }

    // Triggers the first entry with this text and returns, so the row and the menu are still alive
    // while the action's handler runs. An entry that isn't there is reported as a failure;
    // otherwise a misspelt text would pass as a choice that did nothing.
    void choose(const StartupGroup &g, const QString &entry)
    {
        StartupRow row(g, *model, false, openers);
        std::unique_ptr<QMenu> menu(row.menu());
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }

    StartupOpeners openers;
    // One string for each call of an opener, a word for the kind of call followed by its argument,
    // in the order of the calls.
    QStringList opened;
};

// An entry appears when the group has something for it to act on: an icon path for the file
// manager, an item's launch file, a running pid. Search and settings are there even for a bare
// item.
TEST_F(StartupRowMenuTest, entriesFollowWhatTheGroupHas)
{
    StartupItem full = startupItem("a", "Agent");
    full.label = "sync.service";
    full.plistPath = "/home/u/.config/systemd/user/sync.service";
    full.runningPids = {42};
    // The bare item comes first on purpose. The launch file and the processes are found on the
    // second item, while the search looks at the first item's label alone and so falls back to
    // "Acme", although the second item has a label.
    StartupGroup rich = group({startupItem("b", "Bare"), full});
    rich.iconPath = "/usr/share/applications/acme.desktop";
    const QString settings = "Change in System Settings\u2026";
    EXPECT_EQ(entries(rich), (QStringList{"Show in File Manager", "Show Launch File", "Search Online", "Show Processes",
                                          "-", settings}));
    EXPECT_EQ(entries(group({startupItem("b", "Bare")})), (QStringList{"Search Online", "-", settings}));

    choose(rich, "Show in File Manager");
    choose(rich, "Show Launch File");
    choose(rich, "Search Online");
    choose(group({full}), "Search Online");
    choose(rich, settings);
    EXPECT_EQ(opened, (QStringList{"reveal /usr/share/applications/acme.desktop",
                                   "reveal /home/u/.config/systemd/user/sync.service", "search Acme",
                                   "search sync.service", "settings"}))
        << "the first item's label, else the group's name, is searched";
}

// The first item has no pids and is skipped, so the choice falls on 77, the first pid of the
// second item; 78 and 90 play no part. The pid is left in the model for the details page, which
// the model switches to.
TEST_F(StartupRowMenuTest, showProcessesSelectsTheFirstRunningPidOnAllProcesses)
{
    StartupItem first = startupItem("a", "A");
    StartupItem second = startupItem("b", "B");
    second.runningPids = {77, 78};
    StartupItem third = startupItem("c", "C");
    third.runningPids = {90};
    choose(group({first, second, third}), "Show Processes");
    EXPECT_EQ(model->pendingDetailsPid, std::optional<std::int32_t>(77));
    EXPECT_EQ(model->page(), Page::details);
}

} // namespace
