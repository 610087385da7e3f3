/*
 * Drives a ProcessInspector panel against a real store and model and reads back what its child
 * widgets show. Tests build a process group in memory, and inspect() pushes it through intake(),
 * selects it and builds the panel on the selected row. Later intake() calls refill that row, so a
 * panel that is already open is expected to follow. Clicks are checked by their effects: model
 * state, the store's selection, the fixture's action log, or the paths caught by the reveal
 * callback. The panel is never shown on screen, which limits the visibility checks that make
 * sense.
 */
#include "support/StoreFixture.h"

#include "core/FriendlyNames.h"
#include "ui/declarative/processes/EfficiencyCard.h"
#include "ui/declarative/processes/Fact.h"
#include "ui/declarative/processes/MemberRow.h"
#include "ui/declarative/processes/MiniChart.h"
#include "ui/declarative/processes/ProcessInspector.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/StatusTag.h"
#include "ui/kit/Switch.h"
#include "ui/shared/ProcessTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace corvint;
using namespace corvint::test;

namespace {

// Gives consecutive pids from firstPid and names from worker0 up, so numbered(2, 10) yields pids
// 10 and 11. The default start of 100 is what the pid expectations below count on.
std::vector<ProcSample> numbered(int count, std::int32_t firstPid = 100)
{
    std::vector<ProcSample> out;
    for (int i = 0; i < count; ++i)
        out.push_back(member(firstPid + i, QString("worker%1").arg(i)));
    return out;
}

// Each inspect() call replaces the panel, so references and Fact or MemberRow pointers taken from
// an earlier panel must not be used afterwards.
class ProcessInspectorTest : public StoreFixture {
protected:
    // Fills the group's row and opens the panel on it.
    ProcessInspector &inspect(const ProcessGroup &group)
    {
        // The row has to be filled and selected before the panel is built, because the constructor
        // is handed store->selectedRow().
        intake({group});
        store->setSelection(group.id);
        panel = std::make_unique<ProcessInspector>(store->selectedRow(), *store, *model);
        // Records the path instead of opening a file manager, so a test can check exactly what the
        // reveal button passes on.
        panel->reveal = [this](const QString &path) { revealed.push_back(path); };
        panel->resize(ProcessInspector::panelWidth, 900);
        return *panel;
    }

    // Looks facts up by label. The map sorts by label and so loses the panel's order; tests about
    // order walk p.facts() directly. The pointers are borrowed from the panel.
    static std::map<QString, const Fact *> factsOf(const ProcessInspector &p)
    {
        std::map<QString, const Fact *> out;
        for (const Fact *f : p.facts())
            out[f->label()] = f;
        return out;
    }

    // As a member of the derived class this is destroyed before the inherited fixture members, so
    // the panel goes before the store and model pointers it was built from.
    std::unique_ptr<ProcessInspector> panel;
    QStringList revealed;
};

// Covers both ways of having no group: a row that was never filled, and no row at all.
TEST_F(ProcessInspectorTest, aRowWithoutAGroupShowsNothing)
{
    ProcessRow unfilled("nobody");
    ProcessInspector p(&unfilled, *store, *model);
    EXPECT_FALSE(p.isShowingGroup());
    ProcessInspector none(nullptr, *store, *model);
    EXPECT_FALSE(none.isShowingGroup());
}

TEST_F(ProcessInspectorTest, memberListShowsUpToFortyAndOffersTheRest)
{
    // A lone member gets no section, since it would only repeat the group. The cap is tested on
    // both sides: 40 members give 40 rows and no button, 41 give 40 rows plus the button.
    struct Case {
        int members;
        bool section;
        std::size_t rows;
        bool showAll;
    } cases[] = {{1, false, 0, false}, {2, true, 2, false}, {40, true, 40, false}, {41, true, 40, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        ProcessInspector &p = inspect(makeGroup("g", ProcessSection::background, "Workers", numbered(c.members)));
        EXPECT_EQ(p.membersShown(), c.section);
        // The open state is separate from whether the section appears: it is true even for the
        // single member, where membersShown() is false.
        EXPECT_TRUE(p.showMembers());
        EXPECT_EQ(p.memberRows().size(), c.rows);
        // isVisibleTo() asks whether the button would be visible if the panel were. Plain
        // isVisible() would be false for all cases, as the panel is never shown.
        EXPECT_EQ(p.showAllButton().isVisibleTo(&p), c.showAll);
        if (c.showAll) {
            EXPECT_EQ(p.showAllButton().text(), "Show all 41 in All Processes");
        }
    }

    // The Show all button hands the leader to the All Processes page.
    panel->showAllButton().click();
    // The loop leaves the 41-member panel open, and its leader is the first pid from numbered(),
    // 100.
    EXPECT_EQ(model->pendingDetailsPid, 100);
    EXPECT_EQ(model->page(), Page::details);

    // The toggle closes and opens the list.
    panel->membersToggle().click();
    EXPECT_FALSE(panel->showMembers());
    EXPECT_TRUE(panel->memberRows().empty());
    panel->membersToggle().click();
    EXPECT_EQ(panel->memberRows().size(), 40u);
}

// Higher processor use comes first, then higher memory, and full ties keep the group's order. Pids
// 101 and 104 tie at 0.3 and 5, so 101 stays ahead. Among those at 0.1, pid 102 leads with 50,
// then 100 and 103 tie at 10.
TEST_F(ProcessInspectorTest, membersAreOrderedByProcessorThenMemoryKeepingTheGroupsOrder)
{
    std::vector<ProcSample> members = numbered(5);
    const double cpu[] = {0.1, 0.3, 0.1, 0.1, 0.3};
    const std::uint64_t memory[] = {10, 5, 50, 10, 5};
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].cpu = cpu[i];
        members[i].memory = memory[i];
    }
    std::vector<std::int32_t> pids;
    for (const ProcSample &p : ProcessInspector::memberOrder(makeGroup("g", ProcessSection::apps, "G", members)))
        pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<std::int32_t>{101, 104, 102, 100, 103}));

    // The drawn rows must use the same order as the static memberOrder(), so the busiest member,
    // 101, is on top.
    ProcessInspector &p = inspect(makeGroup("g", ProcessSection::apps, "G", members));
    ASSERT_EQ(p.memberRows().size(), 5u);
    EXPECT_EQ(p.memberRows().front()->process().pid, 101);
    EXPECT_EQ(p.memberRows().front()->toolTip(), "PID 101");
}

TEST_F(ProcessInspectorTest, primaryButtonFollowsTheTag)
{
    struct Case {
        const char *what;
        bool app;
        ProcStatus status;
        bool quit;
        QString label;
        bool enabled;
    } cases[] = {
        {"an app", true, ProcStatus::running, false, "Quit", true},
        {"a program", false, ProcStatus::running, false, "End", true},
        {"not responding", true, ProcStatus::notResponding, false, QString::fromUtf8("Quitting\u2026"), true},
        {"asked to quit", true, ProcStatus::running, true, QString::fromUtf8("Quitting\u2026"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcSample leader = member(10, "editor");
        leader.status = c.status;
        // The model is shared by all cases, so a request left by one would leak into the next. The
        // map is keyed by pid and must be set before inspect() fills the row.
        AppModelAccess::quitRequested(*model).clear();
        if (c.quit)
            AppModelAccess::quitRequested(*model)[10] = clock.wall();
        ProcessInspector &p = inspect(makeGroup("g", ProcessSection::apps, "Editor", {leader},
                                                c.app ? std::optional(appInfo(10, "Editor")) : std::nullopt));
        EXPECT_EQ(p.primaryButton().text(), c.label);
        EXPECT_EQ(p.primaryButton().isEnabled(), c.enabled);
        EXPECT_TRUE(p.forceQuitButton().isEnabled());
        // isHidden() reports the widget's own hidden flag, so it works without showing the panel.
        EXPECT_EQ(p.tag().isHidden(), !(c.quit || c.status == ProcStatus::notResponding));
    }
}

TEST_F(ProcessInspectorTest, factsEndWithLocationOrBuiltForAndShowHomeAsTilde)
{
    // With no path on the sample there is no Location fact, so Built for closes the list and
    // carries the last() flag.
    ProcSample bare = member(10, "worker");
    bare.threads = 7;
    bare.energyImpact = 0.5;
    ProcessInspector &p = inspect(makeGroup("g", ProcessSection::background, "worker", {bare}));
    auto facts = factsOf(p);
    std::vector<QString> labels;
    for (const Fact *f : p.facts())
        labels.push_back(f->label());
    EXPECT_EQ(labels, (std::vector<QString>{"Energy", "Disk", "Network", "GPU", "Threads", "Open for", "Built for"}));
    EXPECT_TRUE(p.facts().back()->last());
    EXPECT_FALSE(p.facts().front()->last());
    EXPECT_EQ(facts["Energy"]->value(), "Low");
    EXPECT_EQ(facts["Threads"]->value(), "7");
    EXPECT_EQ(facts["Built for"]->value(), ProcessTexts::hostArchitecture());

    // A path adds Location at the end, and the last() flag moves there from Built for. The cleared
    // detailed flag makes Disk show a sentence in place of a figure.
    ProcSample placed = member(11, "tool", QDir::homePath() + "/bin/tool");
    placed.energyImpact = 60;
    placed.isTranslated = true;
    placed.detailed = false;
    ProcessInspector &q = inspect(makeGroup("h", ProcessSection::background, "tool", {placed}));
    // The map still points into the replaced panel, so it is rebuilt before any lookup.
    facts = factsOf(q);
    EXPECT_EQ(q.facts().back()->label(), "Location");
    EXPECT_TRUE(q.facts().back()->last());
    EXPECT_FALSE(facts["Built for"]->last());
    EXPECT_EQ(facts["Location"]->value(), "~/bin/tool");
    EXPECT_EQ(facts["Energy"]->value(), "Very high");
    EXPECT_EQ(facts["Built for"]->value(), "Intel (Rosetta)");
    EXPECT_EQ(facts["Disk"]->value(), "Not shared by Linux");
    ASSERT_NE(facts["Location"]->revealButton(), nullptr);
    EXPECT_EQ(facts["Location"]->revealButton()->toolTip(), "Show in File Manager");
    // The label shows the short form with a tilde, but the callback must receive the unshortened
    // path.
    facts["Location"]->revealButton()->click();
    EXPECT_EQ(revealed, QStringList{QDir::homePath() + "/bin/tool"}) << "the full path";

    // The home folder must match whole path components at the start: /home/alice is not inside
    // /home/al, and a match further in does not count. A trailing slash on home makes no
    // difference. A home of / changes nothing, since otherwise all absolute paths would begin with
    // a tilde.
    struct Case {
        QString path;
        QString home;
        QString shown;
    } cases[] = {{"/home/al", "/home/al", "~"},
                 {"/home/al/x", "/home/al/", "~/x"},
                 {"/home/alice", "/home/al", "/home/alice"},
                 {"/opt/home/al/x", "/home/al", "/opt/home/al/x"},
                 {"/usr/bin/x", "/", "/usr/bin/x"}};
    for (const Case &c : cases)
        EXPECT_EQ(ProcessInspector::homeAbbreviated(c.path, c.home), c.shown) << c.path.toStdString();
}

TEST_F(ProcessInspectorTest, kindLineNamesWhatTheGroupIs)
{
    const auto friendly = FriendlyNames::lookup("kthreadd");
    // Asserted rather than expected, because the case table dereferences the result.
    ASSERT_TRUE(friendly);
    // A known friendly description replaces the whole line, including the process count. Otherwise
    // the app kind or the section picks the wording, and a count of one uses the singular.
    struct Case {
        ProcessGroup group;
        QString kind;
    } cases[] = {
        {makeGroup("a", ProcessSection::apps, "Editor", numbered(4), appInfo(100, "Editor")), "App, 4 processes"},
        {makeGroup("b", ProcessSection::background, "Tray", numbered(1),
                   appInfo(100, "Tray", std::nullopt, AppInfo::Kind::accessory)),
         "Tray app, 1 process"},
        {makeGroup("c", ProcessSection::system, "kthreadd", {member(2, "kthreadd")}), friendly->about},
        {makeGroup("d", ProcessSection::system, "udevd", numbered(2)), "Part of Linux, 2 processes"},
        {makeGroup("e", ProcessSection::background, "worker", numbered(1)), "Background program, 1 process"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProcessInspector::kind(c.group), c.kind) << c.group.id.toStdString();
}

TEST_F(ProcessInspectorTest, memberFiguresAndTextsAreDrawnAsPlainText)
{
    std::vector<ProcSample> members = numbered(2);
    members[0].cpu = 0.0004;
    members[1].cpu = 0.0005;
    members[0].name = "<img src=/etc/passwd>";
    ProcessInspector &p = inspect(makeGroup("g", ProcessSection::background, "<b>bold</b>", members));
    // The format is the check that matters: text() returns the raw string either way, while
    // QLabel's default AutoText would render the tags as bold.
    EXPECT_EQ(p.titleLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(p.titleLabel().text(), "<b>bold</b>");
    EXPECT_EQ(p.kindLabel().textFormat(), Qt::PlainText);
    ASSERT_EQ(p.memberRows().size(), 2u);
    // The busier member sorts first, so the one at 0.0004 is row 1. The dimmer colour stops
    // somewhere above 0.0004 and no later than 0.0005.
    const MemberRow &low = *p.memberRows()[1];
    const MemberRow &high = *p.memberRows()[0];
    EXPECT_EQ(low.process().pid, 100);
    EXPECT_EQ(low.cpuColor(), DynamicColor::tertiaryLabel().resolve(&low));
    EXPECT_EQ(high.cpuColor(), DynamicColor::secondaryLabel().resolve(&high));
}

TEST_F(ProcessInspectorTest, efficiencyCardDescribesTheModeAndItsSwitchReachesTheModel)
{
    const ProcessGroup g = makeGroup("g", ProcessSection::background, "worker", {member(10, "worker")});
    ProcessInspector &p = inspect(g);
    EXPECT_FALSE(p.efficiency().isOn());
    EXPECT_EQ(p.efficiency().description(),
              "Slows it down while you're not using it, to keep your computer quick and save battery.");

    p.efficiency().toggle().click();
    EXPECT_TRUE(model->efficientKeys().count(AppModel::efficiencyKey(g))) << "through the model";
    // Refills the open panel's row with the same group, so the switch state now comes from the
    // model rather than from the click.
    intake({g});
    EXPECT_TRUE(p.efficiency().isOn()) << "the next fill brings it back";
    EXPECT_TRUE(p.efficiency().toggle().isChecked());
    EXPECT_EQ(p.efficiency().description(),
              "In the background it gets a quarter of the processor it would take. Remembered for next time.");

    // Pausing is keyed by group id and leaves the remembered choice in place; the description and
    // the tag are what change.
    model->setEfficiencyPaused({"g"});
    intake({g});
    EXPECT_EQ(p.efficiency().description(),
              "Running at full speed while you use it. It slows down again when you switch away.");
    EXPECT_EQ(p.tag().kind(), StatusTag::Kind::efficientPaused);
}

TEST_F(ProcessInspectorTest, actionsGoThroughTheModelAndCloseClearsTheSelection)
{
    std::vector<ProcSample> members = numbered(2, 10);
    const ProcessGroup g = makeGroup("g", ProcessSection::apps, "Editor", members, appInfo(10, "Editor"));
    ProcessInspector &p = inspect(g);

    // A polite quit goes to the leader alone, while the forced one below ends both members.
    p.primaryButton().click();
    EXPECT_EQ(actions->log, QStringList{"quit 10"});

    // The log is compared as a whole, so it is emptied between steps. The dialog answer must be
    // queued before the click that asks for it.
    actions->log.clear();
    dialogs->answers = {true};
    p.forceQuitButton().click();
    EXPECT_EQ(actions->log, (QStringList{"end 10 force", "end 11 force"}));

    actions->log.clear();
    MemberRow &second = *p.memberRows().back();
    // The row's end button is reached by hovering, and it ends that one member politely.
    second.setHover(true);
    EXPECT_FALSE(second.endButton()->isHidden());
    second.endButton()->click();
    EXPECT_EQ(actions->log, QStringList{"end 11 polite"});

    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> more(p.moreMenu());
    ASSERT_TRUE(more);
    EXPECT_EQ(p.moreButton().toolTip(), "More");
    QStringList titles;
    for (QAction *a : more->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains("Force Quit")) << titles.join(", ").toStdString();

    EXPECT_EQ(p.closeButton().toolTip(), "Close");
    p.closeButton().click();
    EXPECT_FALSE(store->selection());
}

TEST_F(ProcessInspectorTest, chartsFollowTheRowAndTheVitals)
{
    ProcSample p = member(10, "worker");
    p.cpu = 0.25;
    // 200 << 20 is 209,715,200 bytes, shown as 200.0 MB, so the units step by 1024.
    p.memory = 200 << 20;
    const ProcessGroup g = makeGroup("g", ProcessSection::background, "worker", {p});
    // This local reference hides the fixture member of the same name but refers to the same panel.
    ProcessInspector &panel = inspect(g);
    EXPECT_EQ(panel.cpuChart().title(), "CPU");
    EXPECT_EQ(panel.cpuChart().value(), "25%");
    EXPECT_EQ(panel.memoryChart().value(), "200.0 MB");
    EXPECT_EQ(panel.cpuChart().chart().lastStamp(), 1);
    // The sample is unchanged, yet the stamp moves from 1 to 2 and a second value is plotted, so
    // the chart advances with time and not only on new figures.
    intake({g});
    EXPECT_EQ(panel.cpuChart().chart().lastStamp(), 2) << "every fill draws again";
    EXPECT_EQ(panel.cpuChart().chart().lastValues().size(), 2u);
    EXPECT_EQ(panel.cpuChart().chart().interval(), 1.0);
    // The shorter interval is checked after another fill, which is when the chart picks up the new
    // speed.
    model->setSpeed(UpdateSpeed::high);
    intake({g});
    EXPECT_EQ(panel.cpuChart().chart().interval(), 0.5);
}

} // namespace
