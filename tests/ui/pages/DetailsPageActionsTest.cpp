// What the All Processes page does with its selection: the row menu by the shape of the selection, the toolbar's two
// buttons, double-click, the operations the Process menu calls, and setting priorities away from the main thread.
#include "support/DetailsFixture.h"

#include "support/FakePkexec.h"
#include "support/HelperCopy.h"
#include "support/Processes.h"

#include "core/ProcessActions.h"
#include "platform/ProcessHandle.h"
#include "ui/kit/Keys.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <mutex>

using namespace corvint;
using namespace corvint::test;

namespace {

using Entry = MenuEntry;

// How a separator appears in the lists that menuEntries returns.
const Entry divider{"---"};
// Taken from Keys::end, so the expected shortcut follows the key if it is changed.
const QString del = Keys::end().toString();
// The explanation expected on entries that are disabled because the selection includes a process
// of root's.
const QString admin = "Linux only lets an administrator change processes that belong to the system or to other users.";

class DetailsPageActionsTest : public DetailsFixture {
protected:
    // Counts the refreshNow calls in the fake sampler's log. The count covers the log so far, so
    // tests note it first and compare against that number plus the refreshes they cause.
    int refreshes() const
    {
        return static_cast<int>(std::count_if(sampler->calls.begin(), sampler->calls.end(), [](const auto &call) {
            return call.kind == FakeSampler::Call::refreshNow;
        }));
    }
};

} // namespace

TEST_F(DetailsPageActionsTest, RowMenuFollowsTheSelection)
{
    // The ending entries and the divider open the menu for every selection below. An entry is
    // written as title, enabled, checked, explanation and shortcut; fields left out take their
    // defaults.
    const std::vector<Entry> head = {{"End Task", true, false, "", del}, {"End Process Tree"}, {"Force Quit"}, divider};
    const auto with = [&](const std::vector<Entry> &tail) {
        std::vector<Entry> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Several rows drop the entries that need a single process. One process of root's disables
    // Efficiency Mode and Suspend for the whole selection but leaves Set Priority on, and a
    // missing path removes Show in File Manager rather than disabling it.
    const struct {
        const char *what;
        QStringList rows;
        std::vector<Entry> expected;
    } cases[] = {
        {"three processes", {"412", "4123", "200"}, with({{"Efficiency Mode"}, {"Suspend\u2026"}, {"Set Priority"}})},
        {"one of root's among them",
         {"412", "300"},
         with({{"Efficiency Mode", false, false, admin}, {"Suspend\u2026", false, false, admin}, {"Set Priority"}})},
        {"one process",
         {"412"},
         with({{"Efficiency Mode"},
               {"Suspend\u2026"},
               {"Set Priority"},
               divider,
               {"Show in File Manager"},
               {"Search Online"},
               {"Copy PID"},
               {"Properties"}})},
        {"one process without a path",
         {"300"},
         with({{"Efficiency Mode", false, false, admin},
               {"Suspend\u2026", false, false, admin},
               {"Set Priority"},
               divider,
               {"Search Online"},
               {"Copy PID"},
               {"Properties"}})},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMenu> menu = menuFor(c.rows);
        ASSERT_TRUE(menu) << c.what;
        EXPECT_EQ(menuEntries(*menu), c.expected) << c.what;
    }
    // With nothing selected there is no menu at all, not an empty one.
    EXPECT_FALSE(menuFor({}));

    // Checked and Resume follow the selection when the menu is built.
    model->setEfficientPids({412, 4123});
    // The first two processes of this snapshot are 412 and 4123, the pair selected below.
    Snapshot s = detailsSnapshot(1.8e9 + 1);
    s.processes[0].status = ProcStatus::suspended;
    s.processes[1].status = ProcStatus::suspended;
    sampler->deliver(s);
    // The window is hidden, so a delivered tick alone doesn't reach the rows; the page's
    // appearance brings them up to date.
    page->pageDidAppear();
    std::unique_ptr<QMenu> menu = menuFor({"412", "4123"});
    const std::vector<Entry> got = menuEntries(*menu);
    // Four entries of the common head and three actions make seven, which puts Efficiency Mode at
    // index 4 and Suspend or Resume at index 5.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4], (Entry{"Efficiency Mode", true, true}));
    EXPECT_EQ(got[5], (Entry{"Resume"}));
    EXPECT_TRUE(page->allEfficient());
    EXPECT_TRUE(page->allSuspended());
}

TEST_F(DetailsPageActionsTest, PriorityCheckMarkOnlyForOneProcessAtThatValue)
{
    // A mark needs one process whose nice value equals a choice exactly. Nice 6 falls between
    // Below Normal at 5 and the next choice, so it marks nothing, and neither does the High
    // priority of 412. Two processes get no mark even though each alone would have one.
    const struct {
        QStringList rows;
        const char *checked; // nullptr: none
    } cases[] = {
        {{"203"}, "Lowest"},       // nice 19
        {{"200"}, "Normal"},       // nice 0
        {{"201"}, "Below Normal"}, // nice 5
        {{"202"}, nullptr},        // nice 6 is no choice
        {{"412"}, nullptr},        {{"200", "203"}, nullptr},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMenu> menu = menuFor(c.rows);
        QAction *set = menuItem(*menu, "Set Priority");
        ASSERT_TRUE(set && set->menu());
        EXPECT_TRUE(set->isEnabled());
        QStringList titles;
        QStringList checked;
        // Collects all the titles as well as the marked ones, so a second mark by mistake would
        // show up in the comparison.
        for (QAction *a : set->menu()->actions()) {
            titles << a->text();
            EXPECT_TRUE(a->isEnabled());
            if (a->isChecked())
                checked << a->text();
        }
        EXPECT_EQ(titles, (QStringList{"Normal", "Below Normal", "Low", "Lowest"}));
        EXPECT_EQ(checked, c.checked ? QStringList{c.checked} : QStringList{}) << c.rows.join(',').toStdString();
    }
}

TEST_F(DetailsPageActionsTest, EndingGoesToTheModelUnderTheSelectionTitle)
{
    // A first End Task is polite, and the model is called once per process, in table order.
    choose({"412", "4123", "200"}, "End Task");
    EXPECT_EQ(actions->log, (QStringList{"end 412 polite", "end 4123 polite", "end 200 polite"}));
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "Ended 3 processes. If it's still listed, end it again to force it.");

    // Still listed: the second End Task lets the model force it; so does the Delete key.
    actions->log.clear();
    // 412 was already asked politely above, and the model remembers that across the cleared log,
    // so this request becomes a forced one.
    select({"412"});
    emit grid().deleteRequested();
    EXPECT_EQ(actions->log, (QStringList{"end 412 force"}));

    actions->log.clear();
    // Force Quit forces at once, without an earlier polite try. End Process Tree starts politely,
    // like End Task.
    choose({"201"}, "Force Quit");
    choose({"202"}, "End Process Tree");
    EXPECT_EQ(actions->log, (QStringList{"end 201 force", "endTree 202 polite"}));
    EXPECT_EQ(model->toast()->text, "Ended WindowServer. If it's still listed, end it again to force it.");

    actions->log.clear();
    // choose left 202 selected, and its tree has already been asked to end, so the button's End
    // Task forces it.
    toolbar("end").perform();
    EXPECT_EQ(actions->log, (QStringList{"end 202 force"})) << "the toolbar reads the selection when pressed";
}

TEST_F(DetailsPageActionsTest, EfficiencySuspendAndTheToolbar)
{
    // Nothing selected: both buttons off, the operations do nothing.
    ToolbarAction end = toolbar("end");
    ToolbarAction efficiency = toolbar("efficiency");
    EXPECT_EQ(end.tooltip, "End the selected process (Del)") << "the key as the menus and the Processes page write it";
    EXPECT_EQ(efficiency.tooltip, "Run it at background priority with its disk use throttled");
    EXPECT_FALSE(end.isEnabled());
    EXPECT_FALSE(efficiency.isEnabled());
    EXPECT_FALSE(page->allEfficient());
    EXPECT_FALSE(page->allSuspended());
    // Called directly, past the disabled buttons: an empty selection must send nothing to the
    // model and open no dialog.
    page->endSelected(false, std::nullopt);
    page->toggleEfficiency();
    page->suspendSelected();
    end.perform();
    efficiency.perform();
    EXPECT_TRUE(actions->log.isEmpty());
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(model->efficientPids().empty());

    // A foreign process in the selection switches Efficiency Mode off but leaves End Task
    // available.
    select({"412", "300"});
    EXPECT_TRUE(end.isEnabled());
    EXPECT_FALSE(efficiency.isEnabled()) << "root's process";

    select({"412", "4123"});
    EXPECT_TRUE(efficiency.isEnabled());
    // Off is the state while neither process is in Efficiency Mode, so performing the action turns
    // it on for both.
    EXPECT_FALSE(efficiency.isOn());
    efficiency.perform();
    EXPECT_EQ(model->efficientPids(), (std::set<std::int32_t>{412, 4123}));
    EXPECT_TRUE(efficiency.isOn());
    choose({"412", "4123"}, "Efficiency Mode");
    EXPECT_TRUE(model->efficientPids().empty()) << "all were on: the menu turns them off";

    // The answer has to be waiting before the menu entry runs, because suspending asks for
    // confirmation first.
    dialogs->answers = {true};
    choose({"412", "4123"}, "Suspend\u2026");
    // Suspending hands over the whole selection in one call, where ending makes a call for each
    // process.
    EXPECT_EQ(actions->log, (QStringList{"suspend 412,4123"}));
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().title, "Suspend 2 processes?");
}

TEST_F(DetailsPageActionsTest, SingleProcessEntriesAndDoubleClick)
{
    choose({"412"}, "Show in File Manager");
    choose({"412"}, "Search Online");
    choose({"412"}, "Properties");
    // A double-click acts on the row it carries: Properties opens for 203 although 412 is the one
    // chosen before it.
    emit grid().rowDoubleClicked(node("203"));
    EXPECT_EQ(ran, (QStringList{"reveal /usr/bin/alpha", "search alpha", "properties 412", "properties 203"}));

    // A known text beforehand proves that Copy PID replaced the clipboard.
    QGuiApplication::clipboard()->setText("old");
    choose({"4123"}, "Copy PID");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "4123");
}

TEST_F(DetailsPageActionsTest, PriorityStopsAtTheFirstFailureAndAlwaysRefreshes)
{
    std::vector<std::pair<ProcessTarget, int>> calls;
    // Starts a fresh record and sets how the next run answers: the first process gets the given
    // result and later ones succeed. An empty result means success. The answer is copied into the
    // callback because the callback is used after this helper has returned.
    const auto answering = [&](std::optional<ActionError> first) {
        calls.clear();
        setNice = [&calls, first](const ProcessTarget &target, int nice) -> ActionResult {
            calls.push_back({target, nice});
            return calls.size() == 1 ? first : ActionResult();
        };
    };
    // Each setPriority below must add exactly one refresh to this count, whether it succeeds,
    // fails or is dismissed.
    const int before = refreshes();

    // Refused, and the password prompt dismissed: no alert, the second untouched.
    answering(ActionError::cancelled());
    choose({"412", "4123"}, "Lowest");
    // The outcome comes back through the event loop, so it has to be drained before the calls and
    // dialogs are checked.
    drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, ProcessTarget(412, 1.7e9 + 412)) << "the process as sampled, so a reused pid is spared";
    EXPECT_EQ(calls[0].second, 19);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(refreshes(), before + 1);

    answering(ActionError::failed("Operation not permitted"));
    // Listed in reverse on purpose: the page goes by the order of the rows, not by the order of
    // selection.
    choose({"4123", "412"}, "Normal");
    drain();
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Couldn't change the priority of alpha") << "rows in table order: alpha first";
    EXPECT_EQ(refreshes(), before + 2);

    answering(std::nullopt);
    // Both processes are still selected, so two calls for two processes make four entries: indices
    // 0 and 1 from the request for 40, held to 19, and 2 and 3 from the one for -40, held to -20.
    page->setPriority(page->selectedProcesses(), 40);
    page->setPriority(page->selectedProcesses(), -40);
    drain();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].second, 19) << "the kernel's range";
    EXPECT_EQ(calls[3].second, -20);
    // Two more refreshes for four changed processes: one for each request, not one for each
    // process.
    EXPECT_EQ(refreshes(), before + 4);
}

TEST_F(DetailsPageActionsTest, PriorityPromptLeavesTheWindowRunning)
{
    // Three of the test's own children; the second refuses and its administrator prompt is dismissed after a while.
    Child a({"/bin/sleep", "30"}), b({"/bin/sleep", "30"}), c({"/bin/sleep", "30"});
    ASSERT_GT(c.pid(), 0);
    FakePkexec pkexec("sleep 0.4\nexit 126");
    // Guards the list of tried pids, which is filled away from the main thread.
    std::mutex lock;
    QList<std::int32_t> tried;
    ProcessActions::Environment env;
    env.elevation = Elevation(pkexec.path());
    env.rootHelper = test::helperCopy(QStringLiteral("corvint-procctl"));
    // Read from the copy itself, so the expected owner matches whichever account runs the test.
    env.rootHelperOwner = QFileInfo(env.rootHelper).ownerId();
    // No signal leaves the test, as the replacement reports success without sending one.
    env.send = [](const ProcessTarget &, int) { return 0; };
    // EPERM for the second child is what sends the request on to pkexec; the others succeed
    // directly. The refused pid is copied in as a plain number, so the callback doesn't touch the
    // child object.
    env.setNice = [&, refused = static_cast<std::int32_t>(b.pid())](const ProcessTarget &target, int) {
        const std::lock_guard guard(lock);
        tried << target.pid;
        return target.pid == refused ? EPERM : 0;
    };
    // Holds the environment by reference, so env must stay alive until the work started below has
    // finished.
    setNice = [&env](const ProcessTarget &target, int nice) { return ProcessActions::setNice(target, nice, env); };
    // Lets the work leave the main thread. Run inline, it would block the event loop and the timer
    // below couldn't fire during the prompt.
    runInline = false;

    std::vector<ProcSample> children;
    for (pid_t pid : {a.pid(), b.pid(), c.pid()}) {
        children.push_back(sample(pid, "sleep", "/bin/sleep", 0));
        // Root is asked for the process that started then.
        children.back().startTime = ProcessHandle::open(pid).startTime();
    }
    const int before = refreshes();
    bool firedMeanwhile = false;
    // Fires after 100 ms, well inside the 400 ms of the prompt. An unchanged refresh count at that
    // moment shows that the event loop was served before the operation ended.
    QTimer::singleShot(100, [&] { firedMeanwhile = refreshes() == before; });
    page->setPriority(children, 10);
    // The refresh closes the operation, so once it is seen the list of tried pids is complete and
    // can be read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes() == before + 1; }, test::patienceMs));
    EXPECT_TRUE(firedMeanwhile) << "the event loop ran while the prompt was up";
    // The third child is missing: a dismissed prompt stops the run just as a failure does.
    EXPECT_EQ(tried, (QList<std::int32_t>{a.pid(), b.pid()}));
    EXPECT_TRUE(dialogs->shown.empty()) << "a dismissed prompt says nothing";
    const std::optional<QStringList> argv = pkexec.recordedArguments();
    ASSERT_TRUE(argv);
    // The helper's last argument begins with the pid and a colon, so this checks that root was
    // asked about the refused child.
    EXPECT_TRUE(argv->last().startsWith(QString::number(b.pid()) + u':')) << argv->join(' ').toStdString();
}
