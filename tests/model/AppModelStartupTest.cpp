/*
 * Exercises loading, switching and removing startup items, and loading services, against fake
 * loaders that run beside the test. Gates hold a load at a chosen point, so overlapping loads,
 * busy marks and late results can be looked at in a fixed order, and settle() waits until the
 * model has caught up. Switching and removal follow one path: items are marked busy, the change is
 * made, the list is loaded again, and that new list decides between a toast, an alert and silence.
 * The fixture's clock is moved by hand, so tests of a list's age don't wait.
 */
#include "support/ModelFixture.h"

#include "platform/SettingsKeys.h"

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// Sets only the fields these tests depend on; the rest keep their defaults. Passing canToggle as
// false makes an item that can't be switched here.
StartupItem item(const QString &id, bool enabled, bool canToggle = true)
{
    StartupItem i;
    i.id = id;
    i.enabled = enabled;
    i.canToggleHere = canToggle;
    return i;
}

ServiceItem service(const QString &label, std::optional<std::int32_t> pid = std::nullopt)
{
    ServiceItem s;
    s.label = label;
    s.pid = pid;
    return s;
}

// The model is made along with the fixture, before the test body runs. A test that resets `model`
// leaves m referring to a destroyed object and has to use the reference from its own makeModel()
// call.
struct Startup : ModelFixture {
    AppModel &m = makeModel();

    // Runs `then` callbacks and counts them.
    int thens = 0;
    std::function<void()> countThen()
    {
        return [this] { ++thens; };
    }

    // Waits for the load and for the busy marks, since a switch keeps its items marked until the
    // reload is in. It goes through `model`, which is also valid after a test has replaced the
    // model.
    void finishLoads()
    {
        ASSERT_TRUE(settle([&] { return !model->startupLoading() && model->startupBusy().empty(); }));
    }
    QString toastText() const { return model->toast() ? model->toast()->text : QString(); }
};

} // namespace

TEST_F(Startup, loadsAtMostEveryThirtySecondsUnlessForced)
{
    // The two flags after the items come back below as loginItemsDenied() and
    // startupFullyReadable().
    startup->list = {{item("a", true)}, true, false};
    m.defaults().set(SettingsKeys::loginItemsAllowed, true); // as the page stores it once the user allows it
    // Two processes are delivered before the load, so the loader must be handed a count of 2.
    Snapshot s;
    s.processes = {ProcSample(), ProcSample()};
    sampler->deliver(std::move(s));

    m.loadStartup(AppModel::Reload::ifStale, countThen());
    EXPECT_TRUE(m.startupLoading());
    finishLoads();
    EXPECT_EQ(m.startupItems(), startup->list.items);
    EXPECT_TRUE(m.loginItemsDenied());
    EXPECT_FALSE(m.startupFullyReadable());
    EXPECT_EQ(m.startupLoadTime(), clock.wall());
    EXPECT_EQ(thens, 1);
    EXPECT_EQ(startup->lastProcessCount, 2u);
    EXPECT_TRUE(startup->lastIncludeLoginItems);

    // `loads` is the running total since the test began, not the number for one step.
    struct Step {
        const char *what;
        std::chrono::seconds wait;
        bool force;
        int loads;
    };
    // An age of exactly 30 s still counts as fresh, so the total stays at 1. A forced load takes
    // it to 2 with no wait, and 31 s after that the list is stale and the total becomes 3.
    for (const Step &step : {
             Step{"within 30 s", 30s, false, 1},
             Step{"forced", 0s, true, 2},
             Step{"after 30 s", 31s, false, 3},
         }) {
        const int before = thens;
        clock.advance(step.wait);
        m.loadStartup(step.force ? AppModel::Reload::evenIfRecent : AppModel::Reload::ifStale, countThen());
        finishLoads();
        EXPECT_EQ(startup->loadCount(), step.loads) << step.what;
        EXPECT_EQ(thens, before + 1) << step.what << ": then runs, loaded or not";
    }

    // A clock set back doesn't keep the old list fresh.
    clock.setWall(clock.wall() - 3600);
    // The list now seems to come from an hour ahead. An age of -3600 s is below the limit of 30,
    // but it must still lead to a load. A null callback is accepted.
    m.loadStartup(AppModel::Reload::ifStale, nullptr);
    finishLoads();
    EXPECT_EQ(startup->loadCount(), 4);
}

TEST_F(Startup, aLoadRunsBesideAnotherOnlyWhenAskedTo)
{
    // Gates go to loads in the order they are made: the first load waits at `first`, the one
    // started beside it at `second`.
    const auto first = startup->gateNextLoad();
    const auto second = startup->gateNextLoad();
    m.loadStartup(AppModel::Reload::ifStale, countThen());
    ASSERT_TRUE(m.startupLoading());

    m.loadStartup(AppModel::Reload::ifStale, countThen());
    m.loadStartup(AppModel::Reload::evenIfRecent, countThen());
    // Checked without settling: a skipped startup load runs its callback before loadStartup()
    // returns.
    EXPECT_EQ(thens, 2) << "both skipped, both told at once";

    m.loadStartup(AppModel::Reload::besideRunning, countThen());
    // Both loads must have begun before a gate opens, or the order in which they finish would not
    // be fixed.
    ASSERT_TRUE(settle([&] { return startup->loadCount() == 2; }));

    // The later load finishes first; the earlier one's list is the one that stays.
    {
        // The loads run on other threads and read this list, so it is changed under the lock. They
        // read it after passing their gate, which is why each can be given a different list here.
        std::lock_guard lock(startup->mutex);
        startup->list = {{item("late", true)}, false, true};
    }
    second->open();
    ASSERT_TRUE(settle([&] { return thens == 3; }));
    EXPECT_FALSE(m.startupLoading()) << "the first to finish clears it";
    EXPECT_EQ(m.startupItems().front().id, "late");

    {
        std::lock_guard lock(startup->mutex);
        startup->list = {{item("early", true)}, false, true};
    }
    first->open();
    ASSERT_TRUE(settle([&] { return thens == 4; }));
    // Results are applied in the order they arrive. The load that began first finishes last, and
    // its list replaces "late".
    EXPECT_EQ(m.startupItems().front().id, "early");
}

TEST_F(Startup, servicesLoadAtMostEveryTenSecondsAndNeverTwiceAtOnce)
{
    servicesLoader->list = {service("org.example.sync", 321), service("cups")};
    servicesLoader->nextGate = std::make_shared<Gate>();
    // The test keeps its own pointer to the gate, so it can open it once the load is under way.
    const auto gate = servicesLoader->nextGate;

    m.loadServices(AppModel::Reload::ifStale, countThen());
    EXPECT_TRUE(m.servicesLoading());
    m.loadServices(AppModel::Reload::evenIfRecent, countThen()); // even forced, not while one runs
    gate->open();
    ASSERT_TRUE(settle([&] { return !m.servicesLoading(); }));
    EXPECT_EQ(m.services(), servicesLoader->list);
    EXPECT_EQ(m.servicesLoadTime(), clock.wall());
    // Startup loads behave differently: there a skipped load still runs its callback. Callers of
    // loadServices() can't count on being called back.
    EXPECT_EQ(thens, 1) << "a skipped load never runs its callback";

    // Exactly 10 s is still fresh, so nothing starts. One more second makes the list 11 s old, and
    // it loads.
    clock.advance(10s);
    m.loadServices(AppModel::Reload::ifStale, countThen());
    EXPECT_FALSE(m.servicesLoading());
    clock.advance(1s);
    m.loadServices(AppModel::Reload::ifStale, countThen());
    ASSERT_TRUE(settle([&] { return thens == 2; }));
    m.loadServices(AppModel::Reload::evenIfRecent, countThen());
    ASSERT_TRUE(settle([&] { return thens == 3; }));
    // The gated load, the one at 11 s and the forced one. The two skipped calls never reached the
    // loader.
    EXPECT_EQ(servicesLoader->loadCount(), 3);
}

TEST_F(Startup, showingAPageLoadsItsList)
{
    // No load is asked for here: show() starts the one that belongs to the page, and the counts
    // below prove it happened once for each.
    m.show(Page::startup);
    m.show(Page::services);
    ASSERT_TRUE(settle([&] { return !m.startupLoading() && !m.servicesLoading(); }));
    EXPECT_EQ(startup->loadCount(), 1);
    EXPECT_EQ(servicesLoader->loadCount(), 1);
}

TEST_F(Startup, switchingLeavesAloneWhatNeedsNoSwitch)
{
    // One item for each reason to skip: already on, not switchable here, and busy with another
    // change.
    startup->list = {{item("on", true), item("locked", false, false), item("busy", false)}, false, true};
    m.loadStartup(AppModel::Reload::ifStale, nullptr);
    finishLoads();
    // Set before the signal is connected, so this change isn't counted as one made by
    // setStartup().
    m.setStartupBusy({"busy"});
    int busyChanges = 0;
    QObject::connect(&m, &AppModel::startupBusyChanged, [&] { ++busyChanges; });

    m.setStartup(m.startupItems(), true, "3 items");

    // With nothing left to switch, the whole path is skipped: no busy marks, no reload, and no
    // message either way.
    EXPECT_TRUE(startup->switched.isEmpty());
    EXPECT_EQ(busyChanges, 0);
    EXPECT_EQ(startup->loadCount(), 1);
    EXPECT_FALSE(m.toast());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Startup, switchingIsJudgedByTheReloadedList)
{
    // `recorded` says whether the fake applies switches to its list, and `secondFails` is the
    // error for item "b". Keeping them apart allows an error with a successful outcome and the
    // reverse.
    struct Case {
        const char *what;
        bool on;
        bool recorded;
        std::optional<ActionError> secondFails;
        QString toast;
        QString alertTitle;
        QString alertText;
    };
    const QString notAccepted = "Linux didn't accept the change. You can switch it in your desktop's startup settings.";
    // The reloaded list decides, not the returned error. If all items show the wanted state, there
    // is a toast, even after a failure. If not, the alert carries the failure's text, or the
    // general advice when there was no failure, and a cancelled switch says nothing.
    for (const Case &c : {
             Case{"on, all three", true, true, std::nullopt, "3 items will start on its own again.", "", ""},
             Case{"off, all three", false, true, std::nullopt, "3 items won't start on its own from now on.", "", ""},
             Case{"a failure the reload proves wrong", true, true, ActionError::failed("Busy"),
                  "3 items will start on its own again.", "", ""},
             Case{"not recorded, no failure", true, false, std::nullopt, "", "3 items is still off", notAccepted},
             Case{"not recorded, no failure, off", false, false, std::nullopt, "", "3 items is still on", notAccepted},
             Case{"not recorded, a failure", false, false, ActionError::failed("Busy"), "", "Couldn't turn off 3 items",
                  "Busy"},
             Case{"not recorded, cancelled", true, false, ActionError::cancelled(), "", "", ""},
         }) {
        // The old model goes first, then the loader is replaced, so each case starts with a load
        // count of zero and an empty record of switches.
        model.reset();
        startup = std::make_shared<FakeStartup>();
        AppModel &f = makeModel();
        // The items start in the opposite state, so each of them needs the switch.
        startup->list = {{item("a", !c.on), item("b", !c.on), item("c", !c.on)}, false, true};
        startup->applies = c.recorded;
        if (c.secondFails)
            startup->failures.emplace("b", *c.secondFails);
        f.loadStartup(AppModel::Reload::ifStale, nullptr);
        ASSERT_TRUE(settle([&] { return !f.startupLoading(); }));
        // Made after the first load has finished, so it holds back the reload that follows the
        // switches.
        const auto reload = startup->gateNextLoad();

        f.setStartup(f.startupItems(), c.on, "3 items");
        EXPECT_EQ(f.startupBusy(), (std::set<QString>{"a", "b", "c"})) << c.what;
        // The first load counts as one, so a second means the switches are done and the reload is
        // waiting at its gate.
        ASSERT_TRUE(settle([&] { return startup->loadCount() == 2; })) << c.what;
        const QString state = c.on ? " on" : " off";
        EXPECT_EQ(startup->switched, (QStringList{"a" + state, "b" + state, "c" + state}))
            << c.what << ": every item, in order, past a failure";
        EXPECT_EQ(f.startupBusy().size(), 3u) << c.what << ": busy until the reload is in";

        if (c.secondFails && c.recorded) {
            // The failed one is switched after all, as another load would find.
            std::lock_guard lock(startup->mutex);
            startup->list.items[1].enabled = c.on;
        }
        // Starts with a made-up entry, so the check for an empty set below fails if no toast was
        // ever announced.
        std::set<QString> busyWhenReported{"unset"};
        QObject::connect(&f, &AppModel::toastChanged, [&] { busyWhenReported = f.startupBusy(); });
        reload->open();
        ASSERT_TRUE(settle([&] { return f.startupBusy().empty(); })) << c.what;

        EXPECT_EQ(toastText(), c.toast) << c.what;
        if (!c.toast.isEmpty()) {
            // The busy marks are gone before the toast appears, so whoever reacts to it finds the
            // items free again.
            EXPECT_TRUE(busyWhenReported.empty()) << c.what;
            EXPECT_EQ(f.toast()->symbol, c.on ? "checkmark.circle.fill" : "moon.zzz.fill");
            EXPECT_EQ(f.toast()->tone, c.on ? Toast::Tone::good : Toast::Tone::secondary);
        }
        if (c.alertTitle.isEmpty()) {
            EXPECT_TRUE(dialogs->shown.empty()) << c.what;
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
            EXPECT_EQ(dialogs->shown[0].title, c.alertTitle);
            EXPECT_EQ(dialogs->shown[0].text, c.alertText);
        }
    }
}

TEST_F(Startup, anItemMissingFromTheReloadIsStillReportedAsNotSwitched)
{
    startup->list = {{item("a", false)}, false, true};
    m.loadStartup(AppModel::Reload::ifStale, nullptr);
    finishLoads();
    // The item disappears between the first load and the reload.
    startup->list.items.clear();

    m.setStartup({item("a", false)}, true, "Sync");
    finishLoads();

    // An item that isn't in the reloaded list counts as not switched. There was no failure to
    // quote, so the title names the state it is taken to be in.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Sync is still off");
}

TEST_F(Startup, removalAsksFirstAndReportsWhatTheReloadShows)
{
    // An empty `question` means the text isn't checked in that case, while an empty `toast` or
    // `alert` means that none may appear.
    struct Case {
        const char *what;
        std::vector<StartupItem> items;
        bool confirmed;
        bool removed;
        ActionResult failure;
        QString question;
        QString toast;
        QString alert;
    };
    const std::vector<StartupItem> four{item("a", true), item("b", true), item("c", false), item("d", true)};
    // The question switches between singular and plural: one item gives "Its launch file", four
    // give "Their 4 launch files". If items are still listed afterwards, only a real failure is
    // reported; a cancelled prompt and a removal without an error both stay silent, unlike a
    // switch that wasn't recorded.
    for (const Case &c : {
             Case{"one",
                  {item("a", true)},
                  true,
                  true,
                  {},
                  "Its launch file is moved to the Trash. The app it belonged to is already gone.",
                  "Removed Sync.",
                  ""},
             Case{"four, cancelled",
                  four,
                  false,
                  false,
                  {},
                  "Their 4 launch files are moved to the Trash. The app they belonged to is already gone.",
                  "",
                  ""},
             Case{"one survives, with a failure", four, true, false, ActionError::failed("Permission denied"), "", "",
                  "Couldn't remove Sync"},
             Case{"one survives, cancelled prompt", four, true, false, ActionError::cancelled(), "", "", ""},
             Case{"one survives, no failure", four, true, false, {}, "", "", ""},
         }) {
        model.reset();
        startup = std::make_shared<FakeStartup>();
        AppModel &f = makeModel();
        startup->list = {four, false, true};
        startup->applies = c.removed;
        startup->removeResult = c.failure;
        // A mark that belongs to some other action. Removal must add and clear only its own ids,
        // so this one has to survive in each case.
        f.setStartupBusy({"elsewhere"});
        dialogs->answers = {c.confirmed};

        f.removeStartup(c.items, "Sync");

        ASSERT_FALSE(dialogs->shown.empty()) << c.what;
        EXPECT_EQ(dialogs->shown[0].title, "Remove Sync?");
        if (!c.question.isEmpty()) {
            EXPECT_EQ(dialogs->shown[0].text, c.question) << c.what;
        }
        EXPECT_EQ(dialogs->shown[0].button, "Remove");
        EXPECT_TRUE(dialogs->shown[0].destructive);
        if (!c.confirmed) {
            // Declining leaves no trace: the other mark is unchanged and nothing is loaded.
            EXPECT_EQ(f.startupBusy(), std::set<QString>{"elsewhere"}) << c.what;
            EXPECT_EQ(startup->loadCount(), 0) << c.what;
            continue;
        }
        // Waits for the set to return to just the other mark. Waiting for an empty set would never
        // end here.
        ASSERT_TRUE(settle([&] { return f.startupBusy() == std::set<QString>{"elsewhere"}; })) << c.what;
        EXPECT_EQ(startup->removed.size(), 1) << c.what << ": all items in one call";
        EXPECT_EQ(toastText(), c.toast) << c.what;
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(f.toast()->symbol, "trash.fill");
        }
        // The question is always the first dialog, so a second one is present only when an alert
        // is expected.
        EXPECT_EQ(dialogs->shown.size(), c.alert.isEmpty() ? 1u : 2u) << c.what;
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(dialogs->shown[1].title, c.alert);
            EXPECT_EQ(dialogs->shown[1].text, "Permission denied");
        }
    }
}

TEST_F(Startup, aLoadThatOutlivesTheModelIsDropped)
{
    // The hand-back would reach the model's executor, gone with the model.
    const auto gate = startup->gateNextLoad();
    m.loadStartup(AppModel::Reload::ifStale, nullptr);
    // Makes sure the load has really begun and is waiting at its gate before the model is
    // destroyed.
    ASSERT_TRUE(settle([&] { return startup->loadCount() == 1; }));

    model.reset();
    gate->open();
    // Shows that the loader itself ran to its end; only its result has nowhere to go.
    test::pollFor([&] { return startup->finishedCount() > 0; });
    EXPECT_EQ(startup->finishedCount(), 1);
    // Leaves a moment for a late hand-back to show itself while the test is still running.
    std::this_thread::sleep_for(20ms);
}

TEST_F(Startup, loginItemsAreReadWithoutAskingWhereTheSystemNeedsNoConsent)
{
    startup->list = {{item("a", true)}, false, false};
    // Forced, as are the loads below: the clock doesn't move in this test, so a list just loaded
    // would count as fresh and ifStale would skip them.
    m.loadStartup(AppModel::Reload::evenIfRecent, nullptr);
    finishLoads();
    EXPECT_TRUE(startup->lastIncludeLoginItems);

    startup->answers.loginItemsNeedConsent = true;
    m.loadStartup(AppModel::Reload::evenIfRecent, nullptr);
    finishLoads();
    // Where consent is needed and none is stored, login items are left out of the load. Storing
    // the permission is enough for the next load to include them.
    EXPECT_FALSE(startup->lastIncludeLoginItems);
    m.defaults().set(SettingsKeys::loginItemsAllowed, true);
    m.loadStartup(AppModel::Reload::evenIfRecent, nullptr);
    finishLoads();
    EXPECT_TRUE(startup->lastIncludeLoginItems);
}

TEST_F(Startup, removingSystemLaunchFilesSaysWhereTheyGo)
{
    StartupItem daemon = item("/etc/systemd/system/a.service", true);
    // The kind and the path mark this as a system launch file, which adds the last sentence of the
    // question.
    daemon.kind = StartupItem::Kind::daemon;
    daemon.plistPath = daemon.id;
    // Answering no ends the removal at the question, whose text is all that matters here.
    dialogs->answers = {false};
    m.removeStartup({daemon}, "Backup");
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown[0].text, "Its launch file is moved to the Trash. The app it belonged to is already gone. "
                                      "System launch files go to /var/lib/corvint/removed.");
}
