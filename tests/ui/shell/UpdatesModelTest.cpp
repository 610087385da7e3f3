/*
 * Checks software updates at two levels. The first tests put the settings section on a fake
 * updater whose check stays open until the test finishes it, so the display can be read in
 * between. The later ones run a LiveUpdater with a manual clock, a recorded schedule, a temporary
 * staging directory and a transport that either hangs or serves a signed feed, so nothing depends
 * on the network or on timers. There the order is construct, live(), then start() or
 * checkForUpdates(), and results from the worker are awaited.
 */
#include "support/ModelFixture.h"
#include "support/UpdatesFakes.h"

#include "model/UpdatesModel.h"
#include "platform/LogindWake.h"
#include "platform/SettingsKeys.h"
#include "support/DebianPackages.h"
#include "support/EventLoop.h"
#include "support/FakeTransport.h"
#include "support/SigningKey.h"
#include "ui/kit/Spinner.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SoftwareUpdateSection.h"
#include "ui/shell/LiveUpdater.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateTransport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

using namespace corvint;
using State = UpdateController::State;

namespace {

// What the section displays at one moment, compared as a whole so that a wrong spinner or button
// shows up together with the line. install is empty while the install button is hidden and holds
// its text otherwise.
struct Shown {
    QString line;
    bool spinner;
    std::optional<QString> install;
    bool checkEnabled;

    bool operator==(const Shown &) const = default;
};

// Lets a failed comparison print readable values instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Shown &s)
{
    return out << s.line.toStdString() << " spinner=" << s.spinner
               << " install=" << s.install.value_or("<none>").toStdString() << " check=" << s.checkEnabled;
}

Shown shown(const SoftwareUpdateSection &section)
{
    // The section is never shown in these tests, so isVisible() would be false throughout.
    // isVisibleTo() asks whether the widget would appear if the section did.
    return {section.statusLine()->text(), section.spinner()->isVisibleTo(&section),
            section.installButton()->isVisibleTo(&section) ? std::optional(section.installButton()->text())
                                                           : std::nullopt,
            section.checkButton()->isEnabled()};
}

} // namespace

// One section goes through the states in sequence, each step starting from the state the last one
// left.
TEST(SoftwareUpdateSection, showsEachStateOfTheController)
{
    test::FakeUpdater updater;
    SoftwareUpdateSection section(*updater.model, QStringLiteral("0.1.0"), QStringLiteral("57"));
    EXPECT_EQ(section.versionLabel()->text(), QStringLiteral("Corvint 0.1.0 (57)"));
    EXPECT_TRUE(section.toggle()->isChecked());
    EXPECT_EQ(section.toggle()->text(), QStringLiteral("Check for updates once a day"));

    EXPECT_EQ(shown(section), (Shown{"Next check within a day.", false, std::nullopt, true}));
    updater.controller->setAutomaticChecks(false);
    updater.model->setAutomatic(false);
    EXPECT_EQ(shown(section), (Shown{"Off. Click Check now to look for an update.", false, std::nullopt, true}));
    EXPECT_FALSE(section.toggle()->isChecked());

    // The fake only counts the check and leaves it running, which keeps the spinner on and the
    // button disabled until finish() delivers a result.
    section.checkButton()->click();
    EXPECT_EQ(updater.checks, 1);
    EXPECT_EQ(shown(section), (Shown{"Checking for updates", true, std::nullopt, false}));
    updater.finish(test::FakeUpdater::ready(QStringLiteral("0.2.0")));
    EXPECT_EQ(shown(section),
              (Shown{"Version 0.2.0 is ready to install.", false, QStringLiteral("Install version 0.2.0"), true}));
    section.installButton()->click();
    EXPECT_EQ(updater.opened, std::vector<QString>{QStringLiteral("/tmp/Corvint-0.2.0.deb")});

    // A new check may start while a version is ready. Its result replaces that version, so the
    // install button goes away again.
    updater.model->checkNow();
    updater.finish(UpdateResult::upToDate());
    EXPECT_EQ(shown(section), (Shown{"Corvint is up to date.", false, std::nullopt, true}));
    updater.model->checkNow();
    // Feed texts are shown as they are, never as markup.
    updater.finish(UpdateResult::failed(QStringLiteral("<b>bold</b> failure")));
    EXPECT_EQ(shown(section), (Shown{"<b>bold</b> failure", false, std::nullopt, true}));
    EXPECT_EQ(section.statusLine()->textFormat(), Qt::PlainText);
}

TEST(SoftwareUpdateSection, aCopyWithoutOwnUpdatesSaysWhereTheyComeFrom)
{
    // False stands for a copy that does not update itself.
    test::FakeUpdater updater(false);
    SoftwareUpdateSection section(*updater.model, QStringLiteral("0.1.0"), QStringLiteral("57"));
    EXPECT_EQ(section.statusLine()->text(),
              "This copy gets its updates from where it was installed, such as the package manager.");
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_FALSE(section.toggle()->isEnabled());
    EXPECT_FALSE(section.checkButton()->isVisibleTo(&section));
    // Hiding the button is not enough: a direct call to the model must not start a check either.
    updater.model->checkNow();
    EXPECT_EQ(updater.checks, 0);
}

TEST(SoftwareUpdateSection, switchingAutomaticChecksOnChangesTheLineAtOnceAndStarts)
{
    test::FakeUpdater updater;
    updater.controller->setAutomaticChecks(false);
    // Two intervals back makes the check overdue, so switching on has to start one rather than
    // wait. It is stored before the click, which is when it matters.
    updater.store->set(SettingsKeys::updatesCheckedAt, updater.clock.wall() - 2 * UpdateController::interval);
    SoftwareUpdateSection section(*updater.model, std::nullopt, std::nullopt);
    int changes = 0;
    QObject::connect(updater.model.get(), &UpdatesModel::stateChanged, [&](const State &) { ++changes; });
    ASSERT_EQ(section.statusLine()->text(), QStringLiteral("Off. Click Check now to look for an update."));

    // The line is recorded at each signal, because by the time click() returns it already tells of
    // the running check. Only the first entry shows what the switch itself did.
    std::vector<QString> linesSeen;
    QObject::connect(updater.model.get(), &UpdatesModel::changed, [&] { linesSeen.push_back(updater.model->line()); });
    section.toggle()->click();
    ASSERT_FALSE(linesSeen.empty());
    EXPECT_EQ(linesSeen.front(), QStringLiteral("Next check within a day.")) << "the line follows before the check";
    EXPECT_TRUE(updater.model->automatic());
    EXPECT_EQ(updater.checks, 1) << "a day or more since the last check: start checks at once";
    EXPECT_EQ(changes, 1) << "stateChanged follows the mirrored state";
    EXPECT_EQ(updater.model->state(), State::checking());

    // Off again: stored, and nothing cancelled or started.
    updater.finish(UpdateResult::upToDate());
    // Counted after the check has finished, so that the comparison below covers only what the
    // click adds.
    const size_t armed = updater.scheduled.size();
    section.toggle()->click();
    EXPECT_FALSE(updater.model->automatic());
    // An optional tells a stored false from a setting that is absent.
    EXPECT_EQ(updater.store->strictBool(SettingsKeys::updatesAutomatic), std::optional<bool>(false));
    EXPECT_EQ(updater.scheduled.size(), armed);
    EXPECT_EQ(updater.checks, 1);
}

TEST(SoftwareUpdateSection, versionTextAndBuildNumberFallBack)
{
    EXPECT_EQ(SoftwareUpdateSection::versionText(std::nullopt, std::nullopt), QStringLiteral("1.0 (0)"));
    EXPECT_EQ(SoftwareUpdateSection::versionText(QStringLiteral("2.3"), QStringLiteral("57")),
              QStringLiteral("2.3 (57)"));
    // The whole text must be a number: "5a" gives 0, not 5. A leading plus is accepted, a leading
    // space is not, and missing or empty text gives 0.
    const std::pair<std::optional<QString>, qint64> builds[] = {
        {std::nullopt, 0},       {QStringLiteral("57"), 57}, {QStringLiteral("5a"), 0},
        {QStringLiteral(""), 0}, {QStringLiteral("+7"), 7},  {QStringLiteral(" 7"), 0},
    };
    for (const auto &[text, number] : builds)
        EXPECT_EQ(LiveUpdater::buildNumber(text), number) << text.value_or("<none>").toStdString();
}

namespace {

// Never answers, so a check stays running; counts its requests from the worker thread.
class HangingTransport final : public UpdateTransport {
public:
    explicit HangingTransport(std::shared_ptr<std::atomic<int>> count) : m_count(std::move(count)) {}
    void fetch(const Request &, std::function<void(Response)> completion) override
    {
        ++*m_count;
        // Kept rather than dropped, so the request stays pending for as long as the transport
        // lives.
        m_held.push_back(std::move(completion));
    }

private:
    // Shared with the test, which reads the count without having access to the transport made by
    // the factory.
    std::shared_ptr<std::atomic<int>> m_count;
    std::vector<std::function<void(Response)>> m_held;
};

// Holds what the options point to. The updater is a local of each test and so is destroyed before
// the clock, the directory and the list it uses.
class LiveUpdaterTest : public test::ModelFixture {
protected:
    LiveUpdater::Options options()
    {
        LiveUpdater::Options o;
        o.version = QStringLiteral("0.1.0");
        o.build = QStringLiteral("57");
        o.feedURL = QUrl(QStringLiteral("https://updates.corvint.example/corvint/appcast.xml"));
        o.stagingDirectory = staging.path();
        o.allowedHost = QStringLiteral("updates.corvint.example");
        o.clock = &clock;
        // A copy of the shared pointer goes into the factory, so the factory and its transports
        // own the counter jointly and do not refer to the fixture.
        auto count = fetches;
        o.makeTransport = [count] { return std::make_shared<HangingTransport>(count); };
        // Keeps the date and drops the callback: no scheduled step runs by itself, and a test
        // brings one on by emitting woke().
        o.schedule = [this](Date date, std::function<void()>) { scheduled.push_back(date); };
        o.open = [](const QString &) { return true; };
        // No connection of this name was opened, so the object is disconnected and no real sleep
        // or wake of the machine can disturb a test.
        o.makeWake = [] { return std::make_unique<LogindWake>(QDBusConnection(QStringLiteral("no-bus"))); };
        o.publicKeyBase64 = signingKey.publicBase64();
        return o;
    }

    test::SigningKey signingKey;
    QTemporaryDir staging;
    ManualClock clock{1'800'000'000};
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
    std::vector<Date> scheduled;
};

} // namespace

TEST_F(LiveUpdaterTest, noSectionBeforeLiveAndTheCommandJoinsARunningCheck)
{
    AppModel &m = makeModel();
    {
        // A settings view built before live() has no update section, since there is no current
        // model yet. The one built afterwards finds it.
        SettingsView before(m);
        EXPECT_EQ(before.section(SettingsAnchor::softwareUpdate), nullptr);
    }
    EXPECT_EQ(UpdatesModel::current(), nullptr);

    LiveUpdater updater(m.defaults(), options());
    std::vector<std::pair<std::optional<SettingsAnchor>, bool>> opened;
    updater.live([&](std::optional<SettingsAnchor> anchor, bool activate) { opened.push_back({anchor, activate}); });
    ASSERT_EQ(UpdatesModel::current(), updater.model());
    {
        SettingsView after(m);
        auto *section = qobject_cast<SoftwareUpdateSection *>(after.section(SettingsAnchor::softwareUpdate));
        ASSERT_TRUE(section);
        EXPECT_EQ(section->versionLabel()->text(), QStringLiteral("Corvint 0.1.0 (57)"));
    }

    updater.start();
    // With no earlier check on record, start() only arms the next step.
    EXPECT_EQ(fetches->load(), 0) << "first launch: no check";
    ASSERT_EQ(scheduled.size(), 1u);

    // A wake runs the daily step, which checks when the last check is a day or more old.
    m.defaults().set(SettingsKeys::updatesCheckedAt, clock.wall() - 2 * UpdateController::interval);
    emit updater.wake()->woke();
    EXPECT_TRUE(updater.model()->isChecking());
    // The model is checking at once, but the request is made on a worker thread and has to be
    // waited for.
    EXPECT_TRUE(test::waitUntil([&] { return fetches->load() >= 1; }));

    // The command opens the settings at the section each time and joins the running check.
    updater.checkForUpdates();
    updater.checkForUpdates();
    const std::vector<std::pair<std::optional<SettingsAnchor>, bool>> expected = {
        {SettingsAnchor::softwareUpdate, true}, {SettingsAnchor::softwareUpdate, true}};
    EXPECT_EQ(opened, expected);
    // Gives a wrongly started second check time to reach the transport before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(fetches->load(), 1);
}

namespace {

// The options with a feed of one item, version 0.2.0 (build 58), whose package is signed with the key.
LiveUpdater::Options serving(LiveUpdater::Options o, const test::SigningKey &key, const QByteArray &package)
{
    const QUrl packageURL(QStringLiteral("https://updates.corvint.example/Corvint-0.2.0.deb"));
    const QByteArray feed = "<rss xmlns:sparkle=\"s\"><channel><item><enclosure url=\"" + packageURL.toEncoded() +
                            "\" sparkle:version=\"58\" sparkle:shortVersionString=\"0.2.0\" sparkle:edSignature=\"" +
                            key.signBase64(package).toLatin1() + "\"/></item></channel></rss>";
    // Must be the partner of the key that signed the package, so it replaces the fixture's own key
    // from options().
    o.publicKeyBase64 = key.publicBase64();
    // Everything is captured by value, because the factory runs later, when the arguments of this
    // function are gone.
    o.makeTransport = [feedURL = o.feedURL, feed, packageURL, package] {
        auto transport = std::make_shared<test::FakeTransport>();
        transport->serve(feedURL, feed);
        transport->serve(packageURL, package);
        return transport;
    };
    return o;
}

} // namespace

// The overdue date, the start, the wake and the command would each give reason to check. Without a
// key none of them does, nothing is scheduled and automatic checks read as off.
TEST_F(LiveUpdaterTest, aBuildWithoutAKeyNeverChecks)
{
    AppModel &m = makeModel();
    LiveUpdater::Options o = options();
    o.publicKeyBase64.clear();
    LiveUpdater updater(m.defaults(), o);
    updater.live([](std::optional<SettingsAnchor>, bool) {});
    m.defaults().set(SettingsKeys::updatesCheckedAt, clock.wall() - 2 * UpdateController::interval);
    updater.start();
    emit updater.wake()->woke();
    updater.checkForUpdates();
    EXPECT_FALSE(updater.model()->isChecking());
    EXPECT_FALSE(updater.model()->automatic());
    EXPECT_TRUE(scheduled.empty());
    QTest::qWait(50);
    EXPECT_EQ(fetches->load(), 0);
}

TEST_F(LiveUpdaterTest, checksStagesAndInstallsWithTheConfiguredKey)
{
    AppModel &m = makeModel();
    test::SigningKey key;
    LiveUpdater::Options o =
        serving(options(), key, test::DebianPackages::package(QStringLiteral("corvint"), QStringLiteral("0.2.0")));
    // Declared before the updater, which holds a reference to it through the open callback.
    std::vector<QString> opened;
    o.open = [&](const QString &path) {
        opened.push_back(path);
        return true;
    };
    LiveUpdater updater(m.defaults(), o);
    // An empty callback is accepted: the command then has no settings to open and still checks.
    updater.live({});
    updater.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return !updater.model()->isChecking(); }));
    // On failure the status line is printed, as it says why the version did not become ready.
    ASSERT_EQ(updater.model()->readyVersion(), std::optional<QString>(QStringLiteral("0.2.0")))
        << updater.model()->line().toStdString();
    const QString staged = staging.filePath(QStringLiteral("Corvint-0.2.0.deb"));
    EXPECT_TRUE(updater.model()->install());
    EXPECT_EQ(opened, std::vector<QString>{staged});

    // One extra byte after a successful check and a successful install. install() looks at the
    // file again on each call, so the second one returns false, changes the line and opens
    // nothing. The file is closed first so that the byte is really on disk.
    QFile file(staged);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("!");
    file.close();
    EXPECT_FALSE(updater.model()->install());
    EXPECT_EQ(updater.model()->line(),
              QStringLiteral("The update changed after Corvint checked it, so Corvint did not open it."));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LiveUpdaterTest, refusesAPackageNoNewerThanTheRunningVersion)
{
    AppModel &m = makeModel();
    test::SigningKey key;
    LiveUpdater::Options o =
        serving(options(), key, test::DebianPackages::package(QStringLiteral("corvint"), QStringLiteral("0.2.0")));
    // Only the version is raised; the build stays 57, below the 58 of the feed. The feed therefore
    // still offers an update, and the refusal comes from the package being 0.2.0 like the running
    // version. Hence the trust failure in the line and not "up to date".
    o.version = QStringLiteral("0.2.0");
    LiveUpdater updater(m.defaults(), o);
    updater.live({});
    updater.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return !updater.model()->isChecking(); }));
    EXPECT_EQ(updater.model()->readyVersion(), std::nullopt);
    EXPECT_EQ(updater.model()->line(), UpdateChecker::trustFailure());
    // A refused package leaves nothing behind in the staging directory.
    EXPECT_TRUE(QDir(staging.path()).isEmpty());
}
