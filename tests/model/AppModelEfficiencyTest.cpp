/*
 * Feeds hand-built snapshots to an AppModel and checks which processes it slows down, by which
 * means, and when it lets them go. A test delivers a Snapshot through the fake sampler, switches a
 * group or a list of processes with setEfficiency, and then compares the calls logged by the fake
 * priority setter, the pids held by the fake throttle, the registry and the model's own sets. A
 * snapshot has to be delivered before a group can be looked up, because groups are built from it.
 * The fixture's front and playing values are read during a pass, so a change to them shows only
 * after the next delivery.
 */
#include "support/ModelFixture.h"

#include "platform/SettingsKeys.h"

#include <QCoreApplication>

#include <algorithm>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

using Call = FakePriority::Call;

// The start time is 1.7e9 + pid, which startOf() works out again, so the two must stay in step:
// priority calls and registry entries are matched on pid and start time together. With mine false
// the process gets uid 0 and the user root.
ProcSample sample(std::int32_t pid, const QString &name, std::int32_t ppid = 1, bool mine = true)
{
    ProcSample p(pid, ppid, mine ? 1000 : 0, mine ? "me" : "root", name, "/usr/bin/" + name, pid, 1.7e9 + pid, false,
                 mine, true);
    return p;
}

// The name also gives the bundle ID, from which the stored key is made, while the group's id uses
// the pid: app(100, "Editor") is looked up as app:100 but saved as app:org.example.Editor.
AppInfo app(std::int32_t pid, const QString &name, AppInfo::Kind kind = AppInfo::Kind::regular)
{
    AppInfo a;
    a.pid = pid;
    a.name = name;
    a.bundleID = "org.example." + name;
    a.kind = kind;
    return a;
}

// An editor with a helper and a helper running as root, a player with a worker, a tray app, and a background indexer
// that a desktop process not in the list is responsible for.
Snapshot scene()
{
    Snapshot s;
    // Later than the start times used below, the latest of which is 1.7e9 + 4500.
    s.time = 1.7e9 + 5000;
    s.processes = {sample(100, "editor"), sample(101, "editor-helper", 100), sample(102, "editor-root", 100, false),
                   sample(200, "player"), sample(201, "player-worker", 200), sample(300, "tray"),
                   sample(400, "indexer")};
    // back() is the indexer because it is listed last. Tests also reach processes by position,
    // with the player at 3 and its worker at 4, so new entries must not shift these.
    s.processes.back().responsiblePid = 900;
    s.apps = {app(100, "Editor"), app(200, "Player"), app(300, "Tray", AppInfo::Kind::accessory)};
    return s;
}

// m is bound to the model made with the fixture. Once a test resets model, m refers to a destroyed
// object, and the reference returned by the next makeModel() or freshModel() has to be used
// instead.
struct Efficiency : ModelFixture {
    AppModel &m = makeModel();

    // Searches model rather than m, so it also works after freshModel() has replaced the first
    // model. A group led by an app has an id such as app:100, one without an app an id such as
    // proc:400.
    const ProcessGroup &group(const QString &id) const
    {
        const auto &groups = model->groups();
        const auto found =
            std::find_if(groups.begin(), groups.end(), [&](const ProcessGroup &g) { return g.id == id; });
        EXPECT_NE(found, groups.end()) << id.toStdString();
        return *found;
    }

    // A model of its own with no choices stored, for one case of a table.
    AppModel &freshModel()
    {
        // The order matters: the settings are rewritten while no model is alive, and the new model
        // then starts from an empty object.
        model.reset();
        writeSettings("{}");
        return makeModel();
    }

    // This is the throttle's present state, whereas priority->calls is a log that keeps growing
    // until a test clears it.
    std::set<std::int32_t> held() const { return throttle->pids(); }
    bool registered(std::int32_t pid, Date start) const { return registry.contains(pid, start); }
    static Date startOf(std::int32_t pid) { return 1.7e9 + pid; }
};

} // namespace

TEST_F(Efficiency, nothingChosenAndNothingRecordedChangesNothing)
{
    int published = 0;
    QObject::connect(&m, &AppModel::efficientMembersChanged, [&] { ++published; });
    QObject::connect(&m, &AppModel::efficiencyPausedChanged, [&] { ++published; });

    // Two passes, so that neither the first snapshot nor a repeat of it causes any work.
    sampler->deliver(scene());
    sampler->deliver(scene());

    EXPECT_EQ(throttle->releases, 0);
    EXPECT_TRUE(throttle->updates.empty());
    EXPECT_TRUE(priority->calls.empty());
    EXPECT_EQ(published, 0);
    EXPECT_EQ(frontAsked, 0) << "nothing to decide, so nothing is gathered";
}

TEST_F(Efficiency, aWholeAppIsSlowedAndASteadyPassMakesNoCalls)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:100"), true);

    EXPECT_EQ(m.efficientKeys(), (std::set<QString>{"app:org.example.Editor"}));
    EXPECT_EQ(stored(SettingsKeys::efficientKeys), QVariant(QStringList{"app:org.example.Editor"}));
    // Membership goes by group, so root's helper 102 is a member and isEfficient(102) is true,
    // although it gets no priority call, no throttling and no registry entry.
    EXPECT_EQ(m.efficientMembers(), (std::set<std::int32_t>{100, 101, 102}));
    EXPECT_EQ(priority->calls,
              (std::vector<Call>{FakePriority::low(100, startOf(100)), FakePriority::low(101, startOf(101))}))
        << "root's helper is never touched";
    EXPECT_EQ(held(), (std::set<std::int32_t>{100, 101}));
    EXPECT_TRUE(registered(100, startOf(100)) && registered(101, startOf(101)));
    EXPECT_FALSE(registered(102, startOf(102)));
    EXPECT_TRUE(m.isEfficient(group("app:100")));
    EXPECT_TRUE(m.isEfficient(102));
    EXPECT_FALSE(m.isEfficient(group("app:200")));

    ASSERT_TRUE(m.toast());
    EXPECT_EQ(m.toast()->text, "Editor is in Efficiency Mode. In the background it gets a quarter of the processor it "
                               "would take.");
    EXPECT_EQ(m.toast()->symbol, "leaf.fill");
    EXPECT_EQ(m.toast()->tone, Toast::Tone::good);
    EXPECT_EQ(m.toast()->actionTitle, "Undo");

    // Baselines are taken after the switch, so the comparisons below see only what the two steady
    // passes add.
    const std::size_t calls = priority->calls.size();
    const std::size_t updates = throttle->updates.size();
    const int front = frontAsked;
    const int playingReads = playingAsked;
    int published = 0;
    QObject::connect(&m, &AppModel::efficientMembersChanged, [&] { ++published; });
    QObject::connect(&m, &AppModel::efficiencyPausedChanged, [&] { ++published; });
    QObject::connect(&m, &AppModel::efficientPidsChanged, [&] { ++published; });

    // The model still has to ask what is in front and what plays sound, since either could pause
    // the editor, but unchanged answers must lead to no priority call, no throttle update and no
    // signal.
    sampler->deliver(scene());
    sampler->deliver(scene());

    EXPECT_EQ(priority->calls.size(), calls);
    EXPECT_EQ(throttle->updates.size(), updates);
    EXPECT_EQ(published, 0);
    EXPECT_EQ(frontAsked - front, 2) << "once per pass";
    EXPECT_EQ(playingAsked - playingReads, 2);
}

TEST_F(Efficiency, choicesAreReadBackAtLaunch)
{
    // The choices are read when a model is made, so the settings must be in place before
    // makeModel(). Both key forms are covered: the app: key brings in the player and its worker,
    // the prog: key the indexer, which has no app. No setEfficiency call is needed; the first
    // snapshot is enough.
    model.reset();
    writeSettings(R"({"efficientKeys": ["app:org.example.Player", "prog:/usr/bin/indexer"]})");
    AppModel &again = makeModel();
    sampler->deliver(scene());

    EXPECT_EQ(held(), (std::set<std::int32_t>{200, 201, 400}));
    EXPECT_EQ(again.efficientMembers(), (std::set<std::int32_t>{200, 201, 400}));
}

TEST_F(Efficiency, stepsAsideWhileTheAppIsInFrontOrPlaysSound)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:100"), true);
    m.setEfficiency(group("proc:400"), true);
    // Drops the calls made by switching on, so the counts at the end cover the steps alone: pid
    // 100 goes to normal in the first and third steps and to low in the second and fourth.
    priority->calls.clear();

    // The steps run in order on one model, each starting from the state the one before left. The
    // paused set holds group ids such as app:100, not stored keys.
    struct Step {
        const char *what;
        std::optional<std::int32_t> front;
        std::set<std::int32_t> playing;
        std::set<QString> paused;
        std::set<std::int32_t> held;
    };
    // Pausing goes by whole group: sound from helper 101 alone also frees 100. In the last step
    // pid 900 is not in the process list at all, yet it pauses the indexer because it is the
    // indexer's responsible pid.
    for (const Step &step : {
             Step{"the editor comes to the front", 100, {}, {"app:100"}, {400}},
             Step{"another app comes to the front", 200, {}, {}, {100, 101, 400}},
             Step{"the editor's helper plays sound", 200, {101}, {"app:100"}, {400}},
             Step{"the sound stops", std::nullopt, {}, {}, {100, 101, 400}},
             Step{"the indexer's responsible app comes to the front", 900, {}, {"proc:400"}, {100, 101}},
         }) {
        front = step.front;
        playing = step.playing;
        sampler->deliver(scene());
        EXPECT_EQ(m.efficiencyPaused(), step.paused) << step.what;
        EXPECT_EQ(held(), step.held) << step.what;
        // A paused app is still a chosen one, so its members stay listed while its processes run
        // freely.
        EXPECT_EQ(m.efficientMembers(), (std::set<std::int32_t>{100, 101, 102, 400})) << step.what;
        for (const std::int32_t pid : {100, 101, 400})
            EXPECT_EQ(registered(pid, startOf(pid)), step.held.count(pid) != 0) << step.what << ", pid " << pid;
    }
    // The editor went from slowed to paused and back twice: normal priority on pausing, background on resuming.
    EXPECT_EQ(std::count(priority->calls.begin(), priority->calls.end(), FakePriority::normal(100, startOf(100))), 2);
    EXPECT_EQ(std::count(priority->calls.begin(), priority->calls.end(), FakePriority::low(100, startOf(100))), 2);
}

TEST_F(Efficiency, lowPriorityOnlyWhereStoppingWouldDoHarm)
{
    // A pid in prioritised but not in held runs at low priority without being throttled. The
    // change function edits the snapshot before delivery; before edits the model after delivery
    // but ahead of the switch.
    struct Case {
        const char *what;
        QString groupId;
        std::function<void(Snapshot &)> change;
        std::function<void(AppModel &)> before;
        std::set<std::int32_t> prioritised;
        std::set<std::int32_t> held;
    };
    // The pid is captured by value because the returned function is called long after this one has
    // returned.
    const auto suspended = [](std::int32_t pid) {
        return [pid](Snapshot &s) {
            for (auto &p : s.processes) {
                if (p.pid == pid)
                    p.status = ProcStatus::suspended;
            }
        };
    };
    // A desktop leader or a suspended member keeps the throttle off the whole group, whoever did
    // the suspending: 200 and 201 get low priority only. A zombie or the model's own process is
    // merely left out itself, so 200 is still held, alone.
    const std::vector<Case> cases{
        {"an accessory app", "app:300", nullptr, nullptr, {300}, {}},
        {"a desktop process leads it",
         "app:200",
         [](Snapshot &s) { s.processes[3].name = "gnome-shell"; },
         nullptr,
         {200, 201},
         {}},
        {"the user suspended a member",
         "app:200",
         suspended(201),
         [](AppModel &model) { test::AppModelAccess::userSuspended(model).insert(201); },
         {200, 201},
         {}},
        {"something else stopped a member", "app:200", suspended(201), nullptr, {200, 201}, {}},
        {"a zombie member",
         "app:200",
         [](Snapshot &s) { s.processes[4].status = ProcStatus::zombie; },
         nullptr,
         {200},
         {200}},
        {"a member is this very process",
         "app:200",
         [](Snapshot &s) { s.processes[4].pid = std::int32_t(QCoreApplication::applicationPid()); },
         nullptr,
         {200},
         {200}},
    };
    for (const Case &c : cases) {
        AppModel &fresh = freshModel();
        Snapshot s = scene();
        if (c.change)
            c.change(s);
        sampler->deliver(std::move(s));
        if (c.before)
            c.before(fresh);
        fresh.setEfficiency(group(c.groupId), true);

        // Folding the calls into a set of pids drops their order and start times, which this table
        // does not compare.
        std::set<std::int32_t> lowered;
        for (const Call &call : priority->calls)
            lowered.insert(call.pid);
        EXPECT_EQ(lowered, c.prioritised) << c.what;
        EXPECT_EQ(held(), c.held) << c.what;
    }
}

TEST_F(Efficiency, aProcessTheThrottleStoppedStaysHeld)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:200"), true);
    // The worker must be held before it appears as stopped. Had it been stopped beforehand, the
    // group would get low priority only, as in the table of the previous test.
    ASSERT_EQ(held(), (std::set<std::int32_t>{200, 201}));

    // Caught in a stop burst of the throttle itself.
    Snapshot s = scene();
    // The status alone does not tell who stopped the process. Since 201 is already held, the model
    // has to take the stop as the throttle's own; otherwise it would drop the player at each burst
    // it happened to sample.
    s.processes[4].status = ProcStatus::suspended;
    sampler->deliver(std::move(s));
    EXPECT_EQ(held(), (std::set<std::int32_t>{200, 201}));
}

TEST_F(Efficiency, theToastSaysWhatTheThrottleDoes)
{
    const QString quarter =
        " is in Efficiency Mode. In the background it gets a quarter of the processor it would take.";
    // The foreground wording appears only if all the held pids are foreground jobs: for the
    // player, {201} still gives the quarter text, and it takes {200, 201} to change it. The tray
    // app is not throttled, so its text promises low priority and no quarter.
    const struct {
        const char *group;
        std::set<std::int32_t> foreground; // the terminal's foreground jobs among the held pids
        QString text;
    } cases[] = {
        {"app:300", {}, "Tray is in Efficiency Mode. In the background it runs at low priority."},
        {"proc:400",
         {400},
         "indexer is in Efficiency Mode. It runs at low priority, but as its terminal's foreground job it keeps its "
         "full share of the processor."},
        {"proc:400", {}, "indexer" + quarter},
        {"app:200", {201}, "Player" + quarter},
        {"app:200",
         {200, 201},
         "Player is in Efficiency Mode. It runs at low priority, but as its terminal's "
         "foreground job it keeps its full share of the processor."},
    };
    for (const auto &c : cases) {
        AppModel &fresh = freshModel();
        // Set before the switch, because the toast's text is settled during setEfficiency.
        throttle->foreground = c.foreground;
        sampler->deliver(scene());
        fresh.setEfficiency(group(c.group), true);
        ASSERT_TRUE(fresh.toast()) << c.group;
        EXPECT_EQ(fresh.toast()->text, c.text) << c.group;
    }
}

TEST_F(Efficiency, followsTheAppAcrossQuitRelaunchAndPidReuse)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:100"), true);
    priority->calls.clear();

    // The editor quits.
    Snapshot gone = scene();
    // Takes out 100, 101 and 102. The app entry has to go too, and the editor's is the first one.
    std::erase_if(gone.processes, [](const ProcSample &p) { return p.pid >= 100 && p.pid < 200; });
    gone.apps.erase(gone.apps.begin());
    sampler->deliver(std::move(gone));
    EXPECT_EQ(priority->calls,
              (std::vector<Call>{FakePriority::normal(100, startOf(100)), FakePriority::normal(101, startOf(101))}));
    EXPECT_TRUE(held().empty());
    // The members are gone but the choice is kept by key, which is why the reopened editor below
    // is slowed without another setEfficiency call.
    EXPECT_TRUE(m.efficientMembers().empty());
    EXPECT_FALSE(registered(100, startOf(100)));
    priority->calls.clear();

    // It is opened again: its pid is reused by the new process, and its helper has a new pid.
    Snapshot back = scene();
    back.processes[0].startTime = 1.7e9 + 4000;
    // The new helper keeps 100 as its parent, so pid 150 still falls into the editor's group.
    back.processes[1].pid = 150;
    back.processes[1].startTime = 1.7e9 + 4001;
    back.processes[2].ppid = 100;
    sampler->deliver(std::move(back));
    EXPECT_EQ(priority->calls,
              (std::vector<Call>{FakePriority::low(100, 1.7e9 + 4000), FakePriority::low(150, 1.7e9 + 4001)}));
    EXPECT_EQ(held(), (std::set<std::int32_t>{100, 150}));
    EXPECT_TRUE(registered(100, 1.7e9 + 4000));
    priority->calls.clear();

    // The editor ends and a new process reuses its pid at once: the old record is lifted with the old start time
    // (so the new process is left alone), then the new one, being the editor's too, gets its own.
    Snapshot reused = scene();
    reused.processes[0].startTime = 1.7e9 + 4500;
    // Pid and start time equal those of the last delivery, so the helper must cause no call. Only
    // 100 differs, by its start time going from 4000 to 4500 past the base.
    reused.processes[1].pid = 150;
    reused.processes[1].startTime = 1.7e9 + 4001;
    sampler->deliver(std::move(reused));
    // Comparing vectors also fixes the order: the old record is lifted before the new one is made.
    EXPECT_EQ(priority->calls,
              (std::vector<Call>{FakePriority::normal(100, 1.7e9 + 4000), FakePriority::low(100, 1.7e9 + 4500)}));
    EXPECT_FALSE(registered(100, 1.7e9 + 4000));
    EXPECT_TRUE(registered(100, 1.7e9 + 4500));
    EXPECT_EQ(throttle->held.at(100), 1.7e9 + 4500) << "the throttle is told the new process";
}

TEST_F(Efficiency, takingTheLastAppOutReleasesEverything)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:100"), true);
    // Takes the editor through a pause and a resume first, so the release is tried on an app that
    // has been in both states. The log is cleared once it is slowed again, leaving only the calls
    // of the removal.
    front = 100;
    sampler->deliver(scene());
    ASSERT_EQ(m.efficiencyPaused(), (std::set<QString>{"app:100"}));
    front.reset();
    sampler->deliver(scene());
    priority->calls.clear();

    m.setEfficiency(group("app:100"), false);

    EXPECT_EQ(throttle->releases, 1);
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(priority->calls,
              (std::vector<Call>{FakePriority::normal(100, startOf(100)), FakePriority::normal(101, startOf(101))}));
    EXPECT_FALSE(registered(100, startOf(100)) || registered(101, startOf(101)));
    EXPECT_TRUE(m.efficientMembers().empty());
    EXPECT_TRUE(m.efficientKeys().empty());
    // Removing the last choice stores an empty list rather than dropping the setting, unlike a
    // refused choice, which stores nothing.
    EXPECT_EQ(stored(SettingsKeys::efficientKeys), QVariant(QStringList{}));
    ASSERT_TRUE(m.toast());
    EXPECT_EQ(m.toast()->text, "Editor runs at full speed again.");
    EXPECT_EQ(m.toast()->symbol, "leaf");
    EXPECT_FALSE(m.toast()->actionTitle);

    sampler->deliver(scene());
    EXPECT_EQ(throttle->releases, 1) << "released once; later passes find nothing to release";
}

TEST_F(Efficiency, aRefusalChangesNothing)
{
    sampler->deliver(scene());
    actions->notEfficient = "Linux only lets an administrator slow down processes that belong to the system.";

    // The dialog's name comes from two places: the group form uses the app's name, the process
    // list form uses the name passed in.
    m.setEfficiency(group("app:100"), true);
    m.setEfficiency({sample(102, "editor-root", 100, false)}, true, "editor-root");

    // Stops the test on a wrong count, since the next lines index into the list.
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].title, "Editor can't use Efficiency Mode");
    EXPECT_EQ(dialogs->shown[0].text, *actions->notEfficient);
    EXPECT_EQ(dialogs->shown[1].title, "editor-root can't use Efficiency Mode");
    EXPECT_TRUE(m.efficientKeys().empty());
    EXPECT_TRUE(m.efficientPids().empty());
    EXPECT_FALSE(stored(SettingsKeys::efficientKeys));
    EXPECT_FALSE(m.toast());
    EXPECT_TRUE(priority->calls.empty());
}

TEST_F(Efficiency, singleProcessesAreChosenUntilTheyEnd)
{
    sampler->deliver(scene());
    // The leader comes first among the members, so index 1 is the worker, pid 201.
    const ProcSample worker = group("app:200").members[1];
    m.setEfficiency({worker}, true, "player-worker");

    EXPECT_EQ(m.efficientPids(), (std::set<std::int32_t>{201}));
    EXPECT_EQ(m.efficientMembers(), (std::set<std::int32_t>{201}));
    EXPECT_EQ(held(), (std::set<std::int32_t>{201}));
    // One chosen member is enough for its group to count as efficient, while efficientMembers()
    // still lists 201 alone.
    EXPECT_TRUE(m.isEfficient(group("app:200")));
    EXPECT_FALSE(stored(SettingsKeys::efficientKeys)) << "single processes are not saved";
    ASSERT_TRUE(m.toast());
    EXPECT_EQ(m.toast()->text, "player-worker is in Efficiency Mode.");
    EXPECT_FALSE(m.toast()->actionTitle);

    Snapshot ended = scene();
    // Index 4 is the worker. A choice made by pid ends with its process, unlike an app's key,
    // which waits for the app to return.
    ended.processes.erase(ended.processes.begin() + 4);
    sampler->deliver(std::move(ended));
    EXPECT_TRUE(m.efficientPids().empty());
    EXPECT_TRUE(held().empty());
    EXPECT_EQ(priority->calls.back(), FakePriority::normal(201, startOf(201)));
}

TEST_F(Efficiency, takingOneProcessOutTakesOutTheWholeAppsItBelongsTo)
{
    struct Case {
        std::vector<std::int32_t> off;
        QString toast;
        std::set<QString> keysLeft;
    };
    // Switching off 101 removes the editor's key, because a key covers the whole app. Pids 101 and
    // 201 touch two apps, so the toast counts them. Pid 300 was chosen as a single process, so no
    // key goes and the toast uses the name passed in, "tray", not the app's "Tray".
    for (const Case &c : {
             Case{{101}, "Editor runs at full speed again.", {"app:org.example.Player"}},
             Case{{101, 201}, "2 apps runs at full speed again.", {}},
             Case{{300}, "tray runs at full speed again.", {"app:org.example.Editor", "app:org.example.Player"}},
         }) {
        AppModel &fresh = freshModel();
        sampler->deliver(scene());
        fresh.setEfficiency(group("app:100"), true);
        fresh.setEfficiency(group("app:200"), true);
        fresh.setEfficiency({group("app:300").leader}, true, "tray");

        std::vector<ProcSample> off;
        // Binding the loop to a data member of the temporary keeps the whole Snapshot alive until
        // the loop ends.
        for (const ProcSample &p : scene().processes) {
            if (std::count(c.off.begin(), c.off.end(), p.pid))
                off.push_back(p);
        }
        fresh.setEfficiency(off, false, off.size() == 1 ? off[0].name : QString("%1 processes").arg(off.size()));

        EXPECT_EQ(fresh.efficientKeys(), c.keysLeft) << c.toast.toStdString();
        // The set iterates in sorted order, so the stored list is expected sorted as well, the
        // editor's key before the player's.
        const QStringList saved(c.keysLeft.begin(), c.keysLeft.end());
        EXPECT_EQ(stored(SettingsKeys::efficientKeys), QVariant(saved)) << c.toast.toStdString();
        ASSERT_TRUE(fresh.toast());
        EXPECT_EQ(fresh.toast()->text, c.toast);
        for (const std::int32_t pid : c.off)
            EXPECT_FALSE(fresh.isEfficient(pid)) << pid;
    }
}

TEST_F(Efficiency, undoTakesTheAppOutAndItsToastStays)
{
    sampler->deliver(scene());
    m.setEfficiency(group("app:100"), true);
    ASSERT_TRUE(m.toast() && m.toast()->action);
    // A copy, because running the action replaces the model's toast while its id is still needed
    // for the dismissal.
    const Toast shown = *m.toast();

    // The toast view runs the action, then dismisses the toast it showed.
    shown.action();
    // The id is that of the first toast. The model already shows another one, so this dismissal
    // must leave it alone.
    m.dismissToast(shown.id);

    EXPECT_TRUE(m.efficientKeys().empty());
    EXPECT_TRUE(held().empty());
    ASSERT_TRUE(m.toast());
    EXPECT_EQ(m.toast()->text, "Editor runs at full speed again.");
}

TEST(EfficiencyKey, namesTheAppOrTheProgram)
{
    struct Case {
        std::optional<QString> bundleID, bundlePath, leaderPath;
        bool hasApp;
        QString key;
    };
    // The rows go down the order of preference. With an app it is bundle ID, then bundle path,
    // then app name, and an empty string counts as missing, so the third row ends at app:Editor.
    // Without an app it is the leader's path, then its name.
    for (const Case &c : {
             Case{"org.example.Editor", "/opt/editor", "/opt/editor/bin/editor", true, "app:org.example.Editor"},
             Case{std::nullopt, "/opt/editor", "/opt/editor/bin/editor", true, "app:/opt/editor"},
             Case{"", "", "/opt/editor/bin/editor", true, "app:Editor"},
             Case{std::nullopt, std::nullopt, "/usr/bin/indexer", false, "prog:/usr/bin/indexer"},
             Case{std::nullopt, std::nullopt, std::nullopt, false, "prog:indexer"},
         }) {
        ProcessGroup g;
        g.leader = sample(100, "indexer");
        // Overwritten even when the case has no path, since sample() has filled in
        // /usr/bin/indexer.
        g.leader.path = c.leaderPath;
        if (c.hasApp) {
            g.app = app(100, "Editor");
            g.app->bundleID = c.bundleID;
            g.app->bundlePath = c.bundlePath;
        }
        EXPECT_EQ(AppModel::efficiencyKey(g), c.key);
    }
}
