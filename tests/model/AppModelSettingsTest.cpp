/*
 * Covers how the model reads stored settings, falls back to defaults, and writes and announces
 * each assignment. Tests write a JSON settings file or leave it out, make a model, and compare all
 * its settings at once with an expected copy of the defaults. Assignments are then checked in
 * order: the value is stored first, and the signal or sampling that depends on it follows. Signal
 * handlers look at the store, the model or the sampler while they run, because that order couldn't
 * be seen afterwards.
 */
#include "support/ModelFixture.h"

#include "platform/SettingsKeys.h"

using namespace corvint;
using namespace corvint::test;
using Detail = SamplerControl::Detail;

namespace {

// One value for all the settings under test, so that a case also fails when a setting it doesn't
// mention has changed.
struct Settings {
    UpdateSpeed speed;
    bool alwaysOnTop;
    bool heatMap;
    bool hotkeyEnabled;
    bool keepRunning;
    Page startPage;
    bool cpuShowsCores;
    bool groupByType;
    bool menuBarEnabled;
    MenuBarStyle menuBarStyle;
    std::set<QString> efficientKeys;

    // Compares each field, so a field added here takes part without further work.
    bool operator==(const Settings &) const = default;
};

// The values are matched to the fields by position. Several neighbours are Booleans, so two
// swapped entries would still compile; keep this order, the struct and the defaults below in step.
Settings settingsOf(const AppModel &m)
{
    return {m.speed(),        m.alwaysOnTop(),   m.heatMap(),     m.hotkeyEnabled(),  m.keepRunningInBackground(),
            m.startPage(),    m.cpuShowsCores(), m.groupByType(), m.menuBarEnabled(), m.menuBarStyle(),
            m.efficientKeys()};
}

// Among the Booleans, only always-on-top and the per-core CPU view start off.
const Settings defaults{UpdateSpeed::normal,    false, true, true, true, Page::processes, false, true, true,
                        MenuBarStyle::cpuGraph, {}};

struct AppModelSettings : ModelFixture {};

} // namespace

TEST_F(AppModelSettings, noStoredSettingsGiveTheDefaultsAndStartNothing)
{
    AppModel &m = makeModel();
    EXPECT_TRUE(settingsOf(m) == defaults);
    EXPECT_EQ(m.page(), Page::processes);
    EXPECT_EQ(m.windowState(), AppModel::WindowState::hidden);
    EXPECT_FALSE(m.windowShowing());
    EXPECT_TRUE(sampler->calls.empty()) << "construction does not start sampling";
    EXPECT_FALSE(QFile::exists(settingsPath())) << "reading writes nothing";
}

TEST_F(AppModelSettings, storedValuesAreReadByTheirOwnRules)
{
    struct Case {
        const char *json;
        std::function<void(Settings &)> expect; // applied to the defaults
    };
    // Each row changes only what its file should change, and an empty function means the file has
    // no effect. The two kinds of Boolean read show in the rows: a heatMap of 0 is ignored and
    // stays on, while a cpuCores of 1 turns that view on and "no" reads as off.
    const Case cases[] = {
        {R"({"speed": "low", "startPage": "details", "menuBarStyle": "icon"})",
         [](Settings &s) {
             s.speed = UpdateSpeed::low;
             s.startPage = Page::details;
             s.menuBarStyle = MenuBarStyle::icon;
         }},
        // Texts that are not exactly a raw value, and values of another type, give the default.
        {R"({"speed": "fast", "startPage": "Processes", "menuBarStyle": "CPUGraph"})", [](Settings &) {}},
        {R"({"speed": 1, "startPage": ["details"], "menuBarStyle": true})", [](Settings &) {}},
        // Strict Boolean reads take only Booleans; plain reads take texts and numbers too.
        {R"({"hotkey": "yes", "heatMap": 0, "keepRunning": "false", "groupByType": "no", "menuBar": null})",
         [](Settings &) {}},
        {R"({"hotkey": false, "heatMap": false, "keepRunning": false, "groupByType": false, "menuBar": false})",
         [](Settings &s) { s.hotkeyEnabled = s.heatMap = s.keepRunning = s.groupByType = s.menuBarEnabled = false; }},
        {R"({"alwaysOnTop": "yes", "cpuCores": 1})", [](Settings &s) { s.alwaysOnTop = s.cpuShowsCores = true; }},
        {R"({"alwaysOnTop": true, "cpuCores": "no"})", [](Settings &s) { s.alwaysOnTop = true; }},
        {R"({"efficientKeys": ["b", "a", "b"]})",
         [](Settings &s) {
             // The repeated "b" collapses in the set. The next row shows that a list is taken
             // whole or not at all: the number 3 makes the valid "a" drop out too.
             s.efficientKeys = {"a", "b"};
         }},
        {R"({"efficientKeys": ["a", 3]})", [](Settings &) {}},
        {R"({"efficientKeys": "a"})", [](Settings &) {}},
        // An unreadable file reads as no settings at all.
        {R"({"speed": "low",)", [](Settings &) {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // A fresh copy for each case, so the changes of one row don't carry over into the next.
        Settings expected = defaults;
        c.expect(expected);
        // A file of its own per case: the stores of one file share its values.
        QTemporaryDir dir;
        setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
        writeSettings(c.json);
        AppModel &m = makeModel();
        EXPECT_TRUE(settingsOf(m) == expected) << "case " << n;
        EXPECT_EQ(m.page(), expected.startPage) << "the start page is shown first";
        EXPECT_TRUE(sampler->calls.empty());
        ++n;
    }
}

TEST_F(AppModelSettings, everyAssignmentWritesThenRunsItsEffectEvenForAnEqualValue)
{
    AppModel &m = makeModel();
    int hotkeyChanges = 0;
    int menuBarChanges = 0;
    QObject::connect(&m, &AppModel::hotkeySettingApplied, [&] {
        // Runs inside the signal, when the file must already hold the new value.
        EXPECT_EQ(stored(SettingsKeys::hotkey), QVariant(false)) << "written before the effect";
        ++hotkeyChanges;
    });
    QObject::connect(&m, &AppModel::menuBarSettingApplied, [&] { ++menuBarChanges; });
    std::vector<UpdateSpeed> published;
    QObject::connect(&m, &AppModel::speedChanged, [&](UpdateSpeed s) {
        EXPECT_EQ(m.speed(), s) << "published after the assignment";
        published.push_back(s);
    });

    m.setSpeed(UpdateSpeed::high);
    m.setSpeed(UpdateSpeed::high);
    EXPECT_EQ(stored(SettingsKeys::speed), QVariant("high"));
    EXPECT_EQ(published, (std::vector{UpdateSpeed::high, UpdateSpeed::high}));
    // The window is hidden and the menu-bar item is on by default, so high speed gives 0.5 with
    // system detail. Two equal assignments give two starts.
    EXPECT_EQ(sampler->calls,
              (std::vector{FakeSampler::started(0.5, Detail::system), FakeSampler::started(0.5, Detail::system)}))
        << "each assignment applies sampling again";

    m.setHotkeyEnabled(false);
    m.setHotkeyEnabled(false);
    // The second assignment changed nothing, yet its effect ran again.
    EXPECT_EQ(hotkeyChanges, 2);

    m.setMenuBarStyle(MenuBarStyle::cpuMemory);
    EXPECT_EQ(stored(SettingsKeys::menuBarStyle), QVariant("cpuMemory"));
    // The style shares its signal with the menu-bar setting. A count of one also shows that the
    // speed and hotkey assignments above didn't send it.
    EXPECT_EQ(menuBarChanges, 1);

    m.setStartPage(Page::appHistory);
    m.setKeepRunningInBackground(false);
    m.setCpuShowsCores(true);
    m.setGroupByType(false);
    m.setHeatMap(false);
    EXPECT_EQ(stored(SettingsKeys::startPage), QVariant("appHistory"));
    EXPECT_EQ(stored(SettingsKeys::keepRunning), QVariant(false));
    EXPECT_EQ(stored(SettingsKeys::cpuCores), QVariant(true));
    EXPECT_EQ(stored(SettingsKeys::groupByType), QVariant(false));
    EXPECT_EQ(stored(SettingsKeys::heatMap), QVariant(false));
    EXPECT_EQ(m.page(), Page::processes) << "the start page is for the next launch";

    // A later model reads back what was written.
    model.reset();
    // m referred to the model just destroyed and must not be used from here on. The expected
    // values differ from the defaults only in what was assigned above.
    Settings expected = defaults;
    expected.speed = UpdateSpeed::high;
    expected.hotkeyEnabled = false;
    expected.menuBarStyle = MenuBarStyle::cpuMemory;
    expected.startPage = Page::appHistory;
    expected.keepRunning = false;
    expected.cpuShowsCores = true;
    expected.groupByType = false;
    expected.heatMap = false;
    EXPECT_TRUE(settingsOf(makeModel()) == expected);
}

TEST_F(AppModelSettings, switchingTheMenuBarItemOnStartsSamplingBeforeTheItemIsMade)
{
    writeSettings(R"({"menuBar": false})");
    AppModel &m = makeModel();
    m.applySampling();
    ASSERT_EQ(sampler->calls, (std::vector{FakeSampler::stopped()})) << "hidden window, no menu-bar item";

    std::vector<FakeSampler::Call> seenByItem;
    // Copies the recorded calls at the moment of the signal. Comparing them after
    // setMenuBarEnabled() returns would not show which came first.
    QObject::connect(&m, &AppModel::menuBarSettingApplied, [&] { seenByItem = sampler->calls; });
    m.setMenuBarEnabled(true);
    EXPECT_EQ(stored(SettingsKeys::menuBar), QVariant(true));
    // The start is already in the copy. Had the signal been sent before sampling, the copy would
    // hold only the stop.
    EXPECT_EQ(seenByItem, (std::vector{FakeSampler::stopped(), FakeSampler::started(1.0, Detail::system)}));
}

TEST_F(AppModelSettings, alwaysOnTopIsStoredAndAnnounced)
{
    AppModel &m = makeModel();
    std::vector<bool> announced;
    QObject::connect(&m, &AppModel::alwaysOnTopChanged, [&](bool on) { announced.push_back(on); });
    m.setAlwaysOnTop(true);
    EXPECT_EQ(stored(SettingsKeys::alwaysOnTop), QVariant(true));
    m.setAlwaysOnTop(false);
    EXPECT_EQ(stored(SettingsKeys::alwaysOnTop), QVariant(false));
    // One signal for each assignment, carrying the new value.
    EXPECT_EQ(announced, (std::vector{true, false}));
}
