/*
 * Checks the menu of a process group: which entries it offers for each kind of group, and what
 * they do when triggered. Small helpers make the groups, and the fixture's build() turns one into
 * a QMenu without showing it. What the entries do is seen in two places: commands handed to the
 * menu are noted in the fixture's own list, while work done through the model lands in the log of
 * the fake actions or in the model's state.
 */
#include "support/ModelFixture.h"

#include "ui/shared/ProcessMenu.h"

#include <QAction>
#include <QMenu>

using namespace corvint;
using namespace corvint::test;

namespace {

// The pid is also added to 1.7e9, so processes with different pids differ in that value as well.
ProcSample proc(std::int32_t pid, const QString &name, std::optional<QString> path = std::nullopt)
{
    return ProcSample(pid, 1, 1000, "me", name, std::move(path), pid, 1.7e9 + pid, false, true, true);
}

// An app group of two processes. The leader's pid equals the one in the AppInfo, and the leader is
// also the first member, as a separate copy.
ProcessGroup app(AppInfo::Kind kind, std::optional<QString> bundlePath, std::optional<QString> leaderPath)
{
    AppInfo info;
    info.pid = 100;
    info.name = "Editor";
    info.kind = kind;
    info.bundlePath = std::move(bundlePath);
    ProcSample leader = proc(100, "editor", std::move(leaderPath));
    ProcSample helper = proc(101, "editor-helper");
    return ProcessGroup("app:100", ProcessSection::apps, "Editor", leader, info, {leader, helper});
}

// A group without an AppInfo, which is what makes it a plain process to the menu. Its title
// differs from the process's name.
ProcessGroup lone(std::optional<QString> path)
{
    ProcSample leader = proc(400, "indexer", std::move(path));
    return ProcessGroup("proc:400", ProcessSection::background, "File Indexer", leader, {leader});
}

// One entry as a person reads it: its title and whether it shows a check mark; "---" for a divider.
using Entry = std::pair<QString, bool>;

// Reads the menu in order and checks on the way what holds for every entry: no icon, no shortcut,
// not greyed out. An action that doesn't apply must therefore be missing, not disabled.
std::vector<Entry> entries(QMenu &menu)
{
    std::vector<Entry> out;
    for (QAction *action : menu.actions()) {
        EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_TRUE(action->isEnabled());
        out.emplace_back(action->isSeparator() ? QStringLiteral("---") : action->text(), action->isChecked());
    }
    return out;
}

// The title has to match in full, including the ellipsis character where there is one.
QAction *entry(QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->text() == title)
            return action;
    ADD_FAILURE() << "no entry " << title.toStdString();
    return nullptr;
}

struct ProcessMenuTest : ModelFixture {
    AppModel &m = makeModel();
    QStringList ran;

    // The ProcessMenu is gone when this returns, so the entries must carry the group, the model
    // and the commands themselves to work when triggered later. The caller owns the QMenu.
    std::unique_ptr<QMenu> build(const ProcessGroup &group)
    {
        ProcessMenu menu;
        menu.group = group;
        menu.model = &m;
        menu.commands.switchTo = [this](std::int32_t pid) { ran << QStringLiteral("switchTo %1").arg(pid); };
        menu.commands.reveal = [this](const QString &path) { ran << "reveal " + path; };
        menu.commands.searchOnline = [this](const QString &name) { ran << "search " + name; };
        return std::unique_ptr<QMenu>(menu.build());
    }
};

// Equal to what entries() makes of a separator.
const Entry divider{"---", false};

} // namespace

TEST_F(ProcessMenuTest, entriesFollowTheShapeOfTheGroup)
{
    ProcessGroup suspended = lone("/usr/bin/indexer");
    // Leader and first member are separate copies, so the status is set in both to keep the group
    // consistent.
    suspended.leader.status = ProcStatus::suspended;
    suspended.members[0].status = ProcStatus::suspended;
    ProcessGroup hung = app(AppInfo::Kind::regular, "/usr/lib/editor", "/usr/lib/editor/editor");
    hung.leader.status = ProcStatus::notResponding;
    hung.members[0].status = ProcStatus::notResponding;

    struct Case {
        const char *what;
        ProcessGroup group;
        std::vector<Entry> expected;
    };
    // Only a regular app has Switch To. Apps have Quit and Restart where a lone process has End.
    // Show in File Manager needs a folder or a program path, and so is missing from the accessory
    // app and the process without a path. Suspension swaps "Suspend…" for "Resume", and a process
    // that doesn't respond keeps the same entries as a healthy one.
    const std::vector<Case> cases = {
        {"regular app with an install folder",
         app(AppInfo::Kind::regular, "/usr/lib/editor", "/usr/lib/editor/editor"),
         {{"Switch To", false},
          {"Quit", false},
          {"Force Quit", false},
          {"Restart", false},
          divider,
          {"Efficiency Mode", false},
          {"Suspend\u2026", false},
          divider,
          {"Show in File Manager", false},
          {"Search Online", false},
          {"Show Processes", false}}},
        {"accessory app",
         app(AppInfo::Kind::accessory, std::nullopt, std::nullopt),
         {{"Quit", false},
          {"Force Quit", false},
          {"Restart", false},
          divider,
          {"Efficiency Mode", false},
          {"Suspend\u2026", false},
          divider,
          {"Search Online", false},
          {"Show Processes", false}}},
        {"lone process with a path",
         lone("/usr/bin/indexer"),
         {{"End", false},
          {"Force Quit", false},
          divider,
          {"Efficiency Mode", false},
          {"Suspend\u2026", false},
          divider,
          {"Show in File Manager", false},
          {"Search Online", false},
          {"Show Processes", false}}},
        {"lone process without a path",
         lone(std::nullopt),
         {{"End", false},
          {"Force Quit", false},
          divider,
          {"Efficiency Mode", false},
          {"Suspend\u2026", false},
          divider,
          {"Search Online", false},
          {"Show Processes", false}}},
        {"suspended",
         suspended,
         {{"End", false},
          {"Force Quit", false},
          divider,
          {"Efficiency Mode", false},
          {"Resume", false},
          divider,
          {"Show in File Manager", false},
          {"Search Online", false},
          {"Show Processes", false}}},
        {"not responding",
         hung,
         {{"Switch To", false},
          {"Quit", false},
          {"Force Quit", false},
          {"Restart", false},
          divider,
          {"Efficiency Mode", false},
          {"Suspend\u2026", false},
          divider,
          {"Show in File Manager", false},
          {"Search Online", false},
          {"Show Processes", false}}},
    };
    for (const Case &c : cases) {
        auto menu = build(c.group);
        EXPECT_EQ(entries(*menu), c.expected) << c.what;
    }
}

TEST_F(ProcessMenuTest, entriesActOnTheGroupThroughTheModelAndTheCommands)
{
    auto regular = build(app(AppInfo::Kind::regular, "/usr/lib/editor", "/usr/lib/editor/editor"));
    entry(*regular, "Switch To")->trigger();
    entry(*regular, "Show in File Manager")->trigger();
    entry(*regular, "Search Online")->trigger();
    entry(*regular, "Restart")->trigger();
    // Restart is absent from this list because it goes through the model, not through a command.
    EXPECT_EQ(ran, (QStringList{"switchTo 100", "reveal /usr/lib/editor", "search Editor"}))
        << "the install folder is revealed, and the search is for the title";
    // The restart names the leader alone, although the group also holds 101.
    EXPECT_EQ(actions->log, QStringList{"restart 100"});

    // An app without an install folder reveals its program.
    ran.clear();
    auto noFolder = build(app(AppInfo::Kind::regular, std::nullopt, "/opt/editor/bin/editor"));
    entry(*noFolder, "Show in File Manager")->trigger();
    EXPECT_EQ(ran, QStringList{"reveal /opt/editor/bin/editor"});

    // Resume reaches every member of a suspended group.
    ProcessGroup suspended = app(AppInfo::Kind::regular, std::nullopt, std::nullopt);
    // The loop changes the members and the line after it the leader, which is a copy the loop
    // doesn't touch.
    for (ProcSample &member : suspended.members)
        member.status = ProcStatus::suspended;
    suspended.leader.status = ProcStatus::suspended;
    actions->log.clear();
    // The temporary menu lives until the end of the statement, long enough for the entry to act.
    entry(*build(suspended), "Resume")->trigger();
    // One call with both pids, not one call for each process.
    EXPECT_EQ(actions->log, QStringList{"resume 100,101"});

    // Show Processes leaves the leader pending before the All Processes page shows.
    std::optional<std::int32_t> pendingWhenShown;
    // The pid is read inside the signal because the order matters: read only after the trigger, it
    // would look right even if it had been set after the page changed.
    QObject::connect(&m, &AppModel::pageChanges, [&](Page page) {
        EXPECT_EQ(page, Page::details);
        pendingWhenShown = m.pendingDetailsPid;
    });
    entry(*build(lone("/usr/bin/indexer")), "Show Processes")->trigger();
    EXPECT_EQ(pendingWhenShown, 400);
    EXPECT_EQ(m.page(), Page::details);
}

TEST_F(ProcessMenuTest, theEfficiencyModeEntryShowsAndSwitchesTheModelsState)
{
    const ProcessGroup group = app(AppInfo::Kind::regular, "/usr/lib/editor", "/usr/lib/editor/editor");
    auto off = build(group);
    // The check mark starts from the model's state, which is off for a new group.
    EXPECT_FALSE(entry(*off, "Efficiency Mode")->isChecked());
    entry(*off, "Efficiency Mode")->trigger();
    // The model keeps the state under the group's efficiency key, so the key is looked up rather
    // than a pid.
    EXPECT_TRUE(m.efficientKeys().count(AppModel::efficiencyKey(group)));

    // A second menu is needed: triggering a checkable action flips its own mark, so the first menu
    // would look right even if the model had not changed. A new one can only get the mark from the
    // model.
    auto on = build(group);
    EXPECT_TRUE(entry(*on, "Efficiency Mode")->isChecked());
    entry(*on, "Efficiency Mode")->trigger();
    // Asked both through the group and through the set of keys, so that the two ways of reading
    // the state agree once it is off.
    EXPECT_FALSE(m.isEfficient(group));
    EXPECT_FALSE(m.efficientKeys().count(AppModel::efficiencyKey(group)));
}
