/*
 * Drives an UpdateController whose operations are all held by the fixture: a started check waits
 * for finishCheck, an armed action waits for fire, and the clock moves only when a test moves it.
 * Advancing the clock does not run what was armed, so a test does both. Results show in the count
 * of checks, the recorded states, the armed dates and the date kept in the settings file.
 */
#include "updates/UpdateController.h"

#include "core/ManualClock.h"
#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "updates/UpdateChecker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace corvint;
using State = UpdateController::State;

namespace {

// In seconds, like Date, so the two can be added. Whole numbers of this size are exact in a
// double, which is why the tests can compare dates for equality.
constexpr double day = 86'400;
constexpr Date launch = 1'800'000'000;

class Controller : public ::testing::Test {
protected:
    void SetUp() override { makeController(true); }

    // Some tests call this again, directly or through SetUp, to start over. It resets the clock,
    // settings, counters and recorded states, but not opened, openAccepts or packageIntact.
    void makeController(bool ownUpdates)
    {
        clock.setWall(launch);
        // A fresh folder each time, so a test may start over with a new settings file.
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        store = std::make_unique<SettingsStore>(dir->filePath(QStringLiteral("settings.json")));
        scheduled.clear();
        states.clear();
        checks = 0;
        pendingCheck = nullptr;
        UpdateController::Operations ops;
        // Only keeps the callback, so a check counts as running until finishCheck hands over a
        // result.
        ops.check = [this](std::function<void(UpdateResult)> done) {
            ++checks;
            pendingCheck = std::move(done);
        };
        ops.clock = &clock;
        // Records the date and action and never runs them; the date is what the controller asked
        // for, unchanged.
        ops.schedule = [this](Date date, std::function<void()> action) {
            scheduled.push_back({date, std::move(action)});
        };
        ops.open = [this](const QString &package) {
            opened.push_back(package);
            return openAccepts;
        };
        ops.verify = [this](const QString &, const AppcastItem &) { return packageIntact; };
        ops.ownUpdates = ownUpdates;
        controller = std::make_unique<UpdateController>(std::move(ops), *store);
        // Connected after construction, so states holds changes only and the initial idle state is
        // not among them.
        QObject::connect(controller.get(), &UpdateController::stateChanged,
                         [this](const State &state) { states.push_back(state); });
    }

    void finishCheck(UpdateResult result)
    {
        ASSERT_TRUE(pendingCheck) << "no check is running";
        // Emptied before the call, so a callback that starts another check can store its own, and
        // finishing the same check twice fails the assertion above.
        auto done = std::exchange(pendingCheck, nullptr);
        done(std::move(result));
    }

    static UpdateResult readyResult()
    {
        AppcastItem item;
        item.build = 20;
        item.shortVersion = QStringLiteral("2.0");
        return UpdateResult::ready(item, QStringLiteral("/staging/Corvint-2.0.deb"));
    }

    void fire(size_t index)
    {
        ASSERT_LT(index, scheduled.size());
        // Copied first, because the action may arm another one, and a growing vector would move
        // the function while it runs. The entry stays in the list, so sizes include actions
        // already fired.
        auto action = scheduled[index].second;
        action();
    }

    // No value means no date was ever stored, which the controller treats as a first launch.
    std::optional<double> storedDate() const
    {
        const auto value = store->object(SettingsKeys::updatesCheckedAt);
        return value ? std::optional<double>(value->toDouble()) : std::nullopt;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    ManualClock clock{launch};
    // Declared after the store and the clock it uses, so it is destroyed before them.
    std::unique_ptr<UpdateController> controller;
    int checks = 0;
    std::function<void(UpdateResult)> pendingCheck;
    std::vector<std::pair<Date, std::function<void()>>> scheduled;
    std::vector<QString> opened;
    bool openAccepts = true;
    // The answer verify gives to install; openAccepts is the same for open.
    bool packageIntact = true;
    std::vector<State> states;
};

} // namespace

TEST_F(Controller, firstLaunchStoresTheDateAndArmsADayLaterWhateverTheSetting)
{
    for (bool automatic : {true, false}) {
        // Starts over with an empty settings file; otherwise the second round would find the date
        // stored by the first.
        SetUp();
        controller->setAutomaticChecks(automatic);
        controller->start();
        EXPECT_EQ(checks, 0);
        EXPECT_EQ(storedDate(), launch);
        ASSERT_EQ(scheduled.size(), 1u);
        EXPECT_EQ(scheduled[0].first, launch + day);

        clock.advance(std::chrono::seconds(86'400));
        fire(0);
        // The armed day found automatic checks off: nothing runs and nothing more is armed.
        EXPECT_EQ(checks, automatic ? 1 : 0) << automatic;
        // With automatic checks on, the check is still running here, and the next day is armed
        // only when it ends.
        EXPECT_EQ(scheduled.size(), 1u);
    }
}

TEST_F(Controller, launchChecksOnlyWhenADayHasPassed)
{
    // The last check was 86,399 seconds ago, so the next is due in one second, at launch + 1.
    store->set(SettingsKeys::updatesCheckedAt, launch - day + 1);
    controller->start();
    controller->start(); // a second start arms nothing new
    EXPECT_EQ(checks, 0);
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, launch + 1);

    store->set(SettingsKeys::updatesCheckedAt, launch - day);
    bool done = false;
    // Calling start again is allowed, and with the date now due it checks at once.
    controller->start([&] { done = true; });
    EXPECT_EQ(checks, 1) << "exactly a day ago checks at once";
    EXPECT_FALSE(done) << "start ends with the check";
    finishCheck(UpdateResult::upToDate());
    EXPECT_TRUE(done);
}

TEST_F(Controller, automaticOffWithADateDoesNothing)
{
    // Long overdue, so only the setting holds the check back. A first launch differs: it arms a
    // day even with the setting off.
    store->set(SettingsKeys::updatesCheckedAt, launch - 5 * day);
    controller->setAutomaticChecks(false);
    bool done = false;
    controller->start([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(scheduled.empty());
}

// A build that can take no package of its own (no signing key) leaves updates to where it was installed.
TEST_F(Controller, withoutOwnUpdatesNothingChecksOrIsArmed)
{
    makeController(false);
    // The stored setting says yes, but without own updates automaticChecks still answers no.
    store->set(SettingsKeys::updatesAutomatic, true);
    EXPECT_FALSE(controller->automaticChecks());
    // Covers a first launch and an overdue date. Neither may check or arm, yet the callback has to
    // run, or a caller waiting for start would hang.
    for (const std::optional<Date> last : {std::optional<Date>(), std::optional<Date>(launch - 5 * day)}) {
        if (last)
            store->set(SettingsKeys::updatesCheckedAt, *last);
        bool started = false;
        controller->start([&] { started = true; });
        EXPECT_TRUE(started);
    }
    bool done = false;
    controller->checkNow([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(scheduled.empty());
    EXPECT_TRUE(states.empty()) << "never shown as checking";
}

TEST_F(Controller, settingsThatAreNotTheirTypeCountAsAbsent)
{
    // The text "false" is not a boolean, so the default applies, and the default is on.
    store->set(SettingsKeys::updatesAutomatic, QStringLiteral("false"));
    EXPECT_TRUE(controller->automaticChecks());
    store->set(SettingsKeys::updatesAutomatic, false);
    EXPECT_FALSE(controller->automaticChecks());

    // The unusable value is overwritten with the current time and no check runs.
    store->set(SettingsKeys::updatesCheckedAt, QStringLiteral("2024-01-01"));
    controller->start();
    EXPECT_EQ(storedDate(), launch) << "not a date: a first launch";
    EXPECT_EQ(checks, 0);
}

TEST_F(Controller, aStoredDateAheadOfTheClockArmsFromNow)
{
    // Counted from the stored date, the next check would be 401 days away. A clock that was once
    // wrong must not put off updates that long.
    store->set(SettingsKeys::updatesCheckedAt, launch + 400 * day);
    controller->start();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, launch + day);
}

TEST_F(Controller, joinedChecksRunOnceAndPassCheckingOnce)
{
    int firstDone = 0;
    int secondDone = 0;
    controller->checkNow([&] { ++firstDone; });
    // Joins the running check: no second one starts and no second checking state is sent, but both
    // callbacks run at the end.
    controller->checkNow([&] { ++secondDone; });
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(states, std::vector<State>{State::checking()});
    // The stored date is launch + 30, so it marks the end of the check and not its start.
    clock.advance(std::chrono::seconds(30));
    finishCheck(readyResult());
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(states, (std::vector<State>{State::checking(), State::ready("2.0", "/staging/Corvint-2.0.deb")}));
    EXPECT_EQ(controller->state().statusText(), QStringLiteral("Version 2.0 is ready to install."));
    EXPECT_EQ(storedDate(), launch + 30);

    controller->checkNow();
    EXPECT_EQ(checks, 2) << "a check after the last one ended starts anew";
}

TEST_F(Controller, aFailedCheckStoresTheDateAndArmsTheNextDay)
{
    store->set(SettingsKeys::updatesCheckedAt, launch - 2 * day);
    controller->start();
    clock.advance(std::chrono::seconds(10));
    // A failure counts as a check: the date moves to launch + 10 and the next try is a full day
    // after that, so a failing server is not asked again and again.
    finishCheck(UpdateResult::failed(UpdateChecker::generalFailure()));
    EXPECT_EQ(controller->state(), State::failed(UpdateChecker::generalFailure()));
    EXPECT_EQ(storedDate(), launch + 10);
    // One entry, from the end of the check; start armed nothing because it checked right away.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, launch + 10 + day);

    // A check by the user while automatic checks are off arms nothing.
    SetUp();
    controller->setAutomaticChecks(false);
    controller->checkNow();
    finishCheck(UpdateResult::upToDate());
    EXPECT_EQ(controller->state().statusText(), QStringLiteral("Corvint is up to date."));
    EXPECT_TRUE(scheduled.empty());
}

TEST_F(Controller, installOnlyFromReadyAndOnlyAVerifiedPackage)
{
    EXPECT_EQ(controller->state().statusText(), QStringLiteral("Corvint checks for updates once a day."));
    EXPECT_FALSE(controller->install()) << "idle";
    controller->checkNow();
    EXPECT_FALSE(controller->install()) << "checking";
    finishCheck(UpdateResult::upToDate());
    EXPECT_FALSE(controller->install()) << "up to date";
    controller->checkNow();
    finishCheck(UpdateResult::failed(QStringLiteral("no")));
    EXPECT_FALSE(controller->install()) << "failed";
    EXPECT_TRUE(opened.empty());
    const size_t changes = states.size();

    controller->checkNow();
    finishCheck(readyResult());
    EXPECT_TRUE(controller->install());
    EXPECT_TRUE(controller->install()) << "ready stays ready: it can be opened again";
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(controller->state().kind, State::Kind::ready);
    // The two changes are checking and ready from the check itself. Opening the package twice adds
    // none.
    EXPECT_EQ(states.size(), changes + 2);

    // The package is verified again on each install, and before open is called, so opened stays at
    // 2.
    packageIntact = false;
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->state(), State::failed(QStringLiteral(
                                       "The update changed after Corvint checked it, so Corvint did not open it.")));
    EXPECT_EQ(opened.size(), 2u);
    packageIntact = true;
    // The failure ended the ready state, so a package that verifies again can't be installed
    // without a new check.
    EXPECT_FALSE(controller->install()) << "the item was let go";
}

TEST_F(Controller, anInstallerThatDoesNotTakeThePackageIsAFailure)
{
    controller->checkNow();
    finishCheck(readyResult());
    // The package passes verification here, so the failure comes from open alone. The message
    // names the folder the package is in, so the user can still find it.
    openAccepts = false;
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->state(), State::failed(QStringLiteral("Corvint could not open the update in your package "
                                                                "installer. It is in /staging.")));
}

TEST_F(Controller, anArmedActionOutlivingTheControllerDoesNothing)
{
    controller->start();
    ASSERT_EQ(scheduled.size(), 1u);
    controller->checkNow();
    // Taken out by hand so that both callbacks, the armed action and the end of the check, can be
    // called after the controller is gone. Neither may touch it, and the count of 1 shows that the
    // armed action started no check.
    auto done = std::exchange(pendingCheck, nullptr);
    controller.reset();
    fire(0);
    done(UpdateResult::upToDate());
    EXPECT_EQ(checks, 1);
}
