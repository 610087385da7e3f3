/*
 * Checks how the model turns update speed, window state, open panel, menu-bar item and developer
 * hooks into sampler starts and stops, how it announces pages, and which failures reach the user.
 * A test builds a model with makeModel(), drives it through its setters and then compares what the
 * fixture's fake sampler and dialogs recorded. Some setters apply sampling themselves, so tests
 * that measure applySampling() alone clear the recorded calls right before it. Where a case
 * depends on stored settings, the config directory is set first, then the file is written, then
 * the model is made.
 */
#include "support/ModelFixture.h"

#include "platform/SettingsKeys.h"

using namespace corvint;
using namespace corvint::test;
using Detail = SamplerControl::Detail;
using WindowState = AppModel::WindowState;

namespace {

struct AppModelSampling : ModelFixture {};

// Text for the failure traces. The switch has no default, so a compiler that warns about unhandled
// enumerators can point out a new state; the last return covers values outside the three.
const char *nameOf(WindowState state)
{
    switch (state) {
    case WindowState::visible:
        return "visible";
    case WindowState::minimized:
        return "minimized";
    case WindowState::hidden:
        return "hidden";
    }
    return "?";
}

} // namespace

TEST_F(AppModelSampling, speedWindowPanelAndMenuBarItemDecideWhatTheSamplerDoes)
{
    // The expected call holds two separate decisions. The number follows the speed (high 0.5,
    // normal 1, low 4), and the detail follows what is on screen.
    struct Case {
        UpdateSpeed speed;
        WindowState window;
        bool panelOpen;
        bool menuBar;
        FakeSampler::Call expected;
    };
    // A visible window or an open panel gives full detail. Without either, a minimized window or
    // an enabled menu-bar item still needs system detail, and with none of them the sampler stops.
    // Paused wins over everything. For example, high speed with a hidden window, a closed panel
    // and the item on gives started(0.5, system); the same window at normal speed without the item
    // gives stopped.
    const Case cases[] = {
        {UpdateSpeed::normal, WindowState::visible, false, false, FakeSampler::started(1, Detail::full)},
        {UpdateSpeed::high, WindowState::visible, true, true, FakeSampler::started(0.5, Detail::full)},
        {UpdateSpeed::low, WindowState::minimized, true, false, FakeSampler::started(4, Detail::full)},
        {UpdateSpeed::normal, WindowState::minimized, false, false, FakeSampler::started(1, Detail::system)},
        {UpdateSpeed::normal, WindowState::hidden, true, false, FakeSampler::started(1, Detail::full)},
        {UpdateSpeed::high, WindowState::hidden, false, true, FakeSampler::started(0.5, Detail::system)},
        {UpdateSpeed::normal, WindowState::hidden, false, false, FakeSampler::stopped()},
        {UpdateSpeed::paused, WindowState::visible, false, true, FakeSampler::stopped()},
        {UpdateSpeed::paused, WindowState::hidden, true, true, FakeSampler::stopped()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.speed).toStdString() + " " + nameOf(c.window) + (c.panelOpen ? " panel" : "") +
                     (c.menuBar ? " item" : ""));
        QTemporaryDir dir; // a new file per case: the stores of one file share its values
        setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
        // The speed is a quoted raw value, but menuBar goes in as a bare true or false: it is read
        // strictly, and anything but a Boolean falls back to the default, which is on.
        writeSettings(QStringLiteral(R"({"speed": "%1", "menuBar": %2})")
                          .arg(rawValue(c.speed), c.menuBar ? "true" : "false")
                          .toUtf8());
        AppModel &m = makeModel();
        m.setMenuPanelOpen(c.panelOpen);
        m.setWindowState(c.window);
        // Leaving the hidden state has already started the sampler for some cases. Dropping those
        // calls leaves just the two made below to compare.
        sampler->calls.clear();

        m.applySampling();
        m.applySampling();
        EXPECT_EQ(sampler->calls, (std::vector{c.expected, c.expected})) << "no change check: each call restarts";
    }
}

TEST_F(AppModelSampling, windowStateChangesAreAppliedOnlyWhenTheStateDiffers)
{
    AppModel &m = makeModel();
    std::vector<bool> showing;
    // The handler reads the model back, so the new state must already be in place when the signal
    // goes out. Listeners may then query the model instead of relying on the argument.
    QObject::connect(&m, &AppModel::windowShowingChanged, [&](bool on) {
        EXPECT_EQ(m.windowShowing(), on);
        showing.push_back(on);
    });

    m.setWindowState(WindowState::hidden);
    EXPECT_TRUE(sampler->calls.empty()) << "hidden is where the model starts";

    m.setWindowState(WindowState::visible);   // presented
    m.setWindowState(WindowState::visible);   // again: nothing
    m.setWindowState(WindowState::minimized); // covered by other windows
    m.setWindowState(WindowState::visible);   // uncovered
    m.setWindowState(WindowState::hidden);    // closed; the menu-bar item is on by default
    // Five calls follow the hidden one, and the repeated visible adds nothing, which leaves four
    // entries. Minimized announces false just as hidden does: only a visible window counts as
    // showing.
    EXPECT_EQ(showing, (std::vector{true, false, true, false}));
    // The same four changes each start the sampler once. The last one is a start with system
    // detail, not a stop, because the menu-bar item still needs figures after the window has
    // closed.
    EXPECT_EQ(sampler->calls,
              (std::vector{FakeSampler::started(1, Detail::full), FakeSampler::started(1, Detail::system),
                           FakeSampler::started(1, Detail::full), FakeSampler::started(1, Detail::system)}));
}

TEST_F(AppModelSampling, showingAPageMakesItCurrentAndAnnouncesItEachTime)
{
    AppModel &m = makeModel();
    std::vector<Page> published;
    std::vector<Page> announced;
    // Two signals with nearly the same name are watched here. Both must fire for each show(), and
    // pageChanges is also checked to come after page() has the new value.
    QObject::connect(&m, &AppModel::pageChanged, [&](Page p) { published.push_back(p); });
    QObject::connect(&m, &AppModel::pageChanges, [&](Page p) {
        EXPECT_EQ(m.page(), p) << "announced after it is current";
        announced.push_back(p);
    });
    m.show(Page::startup);
    m.show(Page::startup);
    m.show(Page::details);
    // Showing startup twice in a row gives two entries, so a repeated page isn't filtered out.
    // This differs from setWindowState(), which ignores an equal state.
    EXPECT_EQ(published, (std::vector{Page::startup, Page::startup, Page::details}));
    EXPECT_EQ(announced, published);
    EXPECT_EQ(m.page(), Page::details);
}

TEST_F(AppModelSampling, anItemThatDoesNotShowCountsAsOff)
{
    AppModel &m = makeModel();
    // Stands in for the real tray item. The menu-bar setting is on by default here, so isShowing()
    // alone decides whether the item counts.
    struct Item final : TrayPresence {
        bool showing = false;
        bool isShowing() const override { return showing; }
    } item;
    // Refers to the field that isShowing() returns. Changing it sends no signal, so the model
    // finds out when applySampling() asks again.
    bool &showing = item.showing;
    m.setTrayItem(&item);
    // Each window state is sampled twice, first with the item not showing and then with it
    // showing, so each round leaves two calls to compare.
    for (const WindowState window : {WindowState::hidden, WindowState::minimized, WindowState::visible}) {
        SCOPED_TRACE(nameOf(window));
        m.setWindowState(window);
        sampler->calls.clear();
        m.applySampling();
        showing = true;
        m.applySampling();
        // Put back for the next round, whose first applySampling() must again find no item.
        showing = false;
        // Only the hidden window depends on the item: stopped without it, system detail with it.
        // Minimized gives system detail and visible gives full detail either way.
        const auto withoutTray = window == WindowState::hidden      ? FakeSampler::stopped()
                                 : window == WindowState::minimized ? FakeSampler::started(1, Detail::system)
                                                                    : FakeSampler::started(1, Detail::full);
        const auto withTray = window == WindowState::visible ? FakeSampler::started(1, Detail::full)
                                                             : FakeSampler::started(1, Detail::system);
        EXPECT_EQ(sampler->calls, (std::vector{withoutTray, withTray}));
    }
    EXPECT_TRUE(m.menuBarEnabled()) << "the setting stays as it was";
    EXPECT_FALSE(stored(SettingsKeys::menuBar).has_value()) << "and is never written for a missing tray";
    // The item is a local object that the model knows by pointer, and the fixture's model lives on
    // after this function. The pointer has to be cleared before the item goes out of scope.
    m.setTrayItem(nullptr);
}

TEST_F(AppModelSampling, developerHooksOverrideTheWindowAndTheSpeed)
{
    struct Case {
        const char *what;
        bool force;
        bool demo;
        UpdateSpeed speed;
        WindowState window;
        FakeSampler::Call expected;
    };
    // Forcing full sampling raises the detail but respects the speed: low still gives 4 and paused
    // still stops. Demo overrides the pause as well: paused runs at 1, while high keeps its 0.5.
    const Case cases[] = {
        {"forced full, hidden", true, false, UpdateSpeed::normal, WindowState::hidden,
         FakeSampler::started(1, Detail::full)},
        {"forced full, minimised", true, false, UpdateSpeed::low, WindowState::minimized,
         FakeSampler::started(4, Detail::full)},
        {"forced full, paused", true, false, UpdateSpeed::paused, WindowState::visible, FakeSampler::stopped()},
        {"demo, hidden", false, true, UpdateSpeed::high, WindowState::hidden, FakeSampler::started(0.5, Detail::full)},
        {"demo, paused", false, true, UpdateSpeed::paused, WindowState::hidden, FakeSampler::started(1, Detail::full)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
        // With the menu-bar item off, a hidden window would stop the sampler, so a start in the
        // hidden rows can only come from the hook.
        writeSettings(QStringLiteral(R"({"speed": "%1", "menuBar": false})").arg(rawValue(c.speed)).toUtf8());
        AppModel &m = makeModel();
        m.setWindowState(c.window);
        m.toolHooks().setFullSampling(c.force);
        m.toolHooks().setDemo(c.demo);
        sampler->calls.clear();
        m.applySampling();
        // Asserted rather than expected, because back() on an empty vector is undefined.
        ASSERT_EQ(sampler->calls.size(), 1u);
        EXPECT_EQ(sampler->calls.back(), c.expected);
    }
}

TEST_F(AppModelSampling, anAlertLogTakesTheDialogsPlace)
{
    AppModel &m = makeModel();
    // From here on, questions and messages go to the log, and confirm() returns the preset answer
    // without asking anyone.
    m.toolHooks().logAlerts();
    m.toolHooks().setConfirmAnswer(true);
    EXPECT_TRUE(m.confirm("Force quit Mail?", "You'll lose changes.", "Force Quit", true));
    m.inform("Mail is still on", "text");
    m.fail(ActionError::failed("No such thing."), "Couldn't turn off Mail");
    m.fail(ActionError::cancelled(), "Cancelled");
    m.toolHooks().setConfirmAnswer(false);
    EXPECT_FALSE(m.confirm("Remove Mail?", "", "Remove", true));
    // Five calls leave four entries, as a cancelled action is not reported. A failure is logged
    // with the error's own text and not with the title passed to fail().
    EXPECT_EQ(*m.toolHooks().alertLog(), QStringList({"confirm: Force quit Mail?", "inform: Mail is still on",
                                                      "fail: No such thing.", "confirm: Remove Mail?"}));
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(AppModelSampling, aFailedPasswordPromptIsAWarningAndOtherFailuresInform)
{
    AppModel &m = makeModel();
    m.fail(ActionError::failed("No such thing."), "Couldn't turn off Mail");
    m.fail(ActionError::failedPrompt("The administrator password was refused, so nothing was changed."),
           "Couldn't end cron");
    m.fail(ActionError::notFound(), "Couldn't end Mail");
    m.fail(ActionError::cancelled(), "Couldn't end Notes");
    // Four failures give three dialogs: the cancelled one stays silent. The count is asserted
    // because the indexes below rely on it.
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[0].kind, "inform");
    // Only the refused password prompt is shown as a warning. A plain failure and a missing target
    // both use the informing dialog.
    EXPECT_EQ(dialogs->shown[1].kind, "warn");
    EXPECT_EQ(dialogs->shown[1].title, "Couldn't end cron");
    EXPECT_EQ(dialogs->shown[1].text, "The administrator password was refused, so nothing was changed.");
    EXPECT_EQ(dialogs->shown[2].kind, "inform");
}

TEST_F(AppModelSampling, theCostlyFiguresAreWantedExactlyWhileAShownPageShowsThem)
{
    using Figures = SamplerControl::Figures;
    // network, power, priority, memory
    const Figures all{true, true, true, true}, both{true, true, false, true}, network{true, false, false, false},
        networkMemory{true, false, false, true}, memory{false, false, false, true}, none{false, false, false, false};
    // memoryPane comes last with a default, so only the row that needs it has to name it.
    struct Case {
        Page page;
        WindowState window;
        bool networkPane;
        bool panelOpen;
        Figures expected;
        bool memoryPane = false;
    };
    // A page counts only while the window is visible, and an open panel adds memory in any window
    // state. App history alone wants network, and with the panel open network and memory. The pane
    // flags matter on the performance page only: startup with the network pane set still wants
    // just memory. Despite its name, `both` sets three figures, everything but priority, which
    // only the details page asks for.
    const Case cases[] = {
        {Page::processes, WindowState::visible, false, false, both},
        {Page::details, WindowState::visible, false, true, all},
        {Page::appHistory, WindowState::visible, false, false, network},
        {Page::appHistory, WindowState::visible, false, true, networkMemory},
        {Page::performance, WindowState::visible, false, false, none},
        {Page::performance, WindowState::visible, true, false, network},
        {Page::performance, WindowState::visible, false, false, memory, true},
        {Page::performance, WindowState::visible, false, true, memory},
        {Page::startup, WindowState::visible, true, false, memory},
        {Page::services, WindowState::visible, false, false, none},
        {Page::settings, WindowState::visible, false, true, memory},
        {Page::processes, WindowState::minimized, false, false, none},
        {Page::processes, WindowState::hidden, false, true, memory},
        {Page::details, WindowState::hidden, false, false, none},
        {Page::performance, WindowState::hidden, true, true, memory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.page).toStdString() + " " + nameOf(c.window) + (c.networkPane ? " network" : "") +
                     (c.memoryPane ? " memory" : "") + (c.panelOpen ? " panel" : ""));
        AppModel &m = makeModel();
        m.setMenuPanelOpen(c.panelOpen);
        m.setNetworkPaneShown(c.networkPane);
        m.setMemoryPaneShown(c.memoryPane);
        m.show(c.page);
        // The window changes last, after page, panes and panel are set, so a visible window opens
        // on the finished combination.
        m.setWindowState(c.window);
        m.applySampling();
        // What the model works out and what the sampler was told have to agree.
        EXPECT_EQ(m.wantedFigures(), c.expected);
        EXPECT_EQ(sampler->wanted(), c.expected);
    }
}

TEST_F(AppModelSampling, theWantedFiguresFollowThePageThePaneAndTheWindowAndAreToldOnChangeOnly)
{
    using Figures = SamplerControl::Figures;
    const Figures all{true, true, true, true}, both{true, true, false, true}, network{true, false, false, false},
        memory{false, false, false, true}, none{false, false, false, false};
    AppModel &m = makeModel();
    // First change: the page now counts, so the figures go from none to `both`. Showing the same
    // page again tells the sampler nothing.
    m.setWindowState(WindowState::visible); // on the Processes page
    m.show(Page::processes);
    m.show(Page::performance);
    // Performance without a pane wants none, and with the network pane it wants network. The
    // second identical call adds no entry.
    m.setNetworkPaneShown(true);
    m.setNetworkPaneShown(true);
    m.setWindowState(WindowState::hidden);
    m.setMenuPanelOpen(true);
    m.applySampling();
    // Closing the panel tells the sampler nothing by itself. The next entry comes when the window
    // is visible again, so the list goes from memory straight to network without a none in
    // between.
    m.setMenuPanelOpen(false);
    m.setWindowState(WindowState::visible);
    // App history wants the same figures as the network pane did, so this change of page leaves no
    // entry. Details then adds `all`.
    m.show(Page::appHistory);
    m.show(Page::details);
    m.toolHooks().setFullSampling(true);
    // Minimizing would normally drop the figures to none. With full sampling forced they stay at
    // `all`, which is why the list ends there.
    m.setWindowState(WindowState::minimized);
    EXPECT_EQ(sampler->toldFigures, (std::vector{none, both, none, network, none, memory, network, all}))
        << "none at first, with the window hidden";
}
