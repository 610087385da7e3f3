#include "ui/shell/MainWindowController.h"
#include "core/Format.h"
#include "model/DockPolicy.h"
#include "platform/SettingsKeys.h"
#include "support/ModelFixture.h"
#include "support/StubPage.h"
#include "ui/kit/Theme.h"
#include "ui/pages/ServicesFilter.h"
#include "ui/shell/KeepRunning.h"
#include "ui/shell/PageContainer.h"
#include "ui/shell/PageToolbar.h"
#include "ui/shell/SidebarView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <map>

using namespace corvint;
using corvint::test::FakeSampler;
using corvint::test::StubPage;

namespace {

class ServicesStub : public StubPage, public ServicesFilterTarget {
public:
    ServicesStub() : StubPage(Page::services) {}
    ServicesFilterTarget *servicesFilter() override { return this; }
    void setFilter(ServicesFilter filter) override { filters.push_back(filter); }
    void rebuild() override { ++rebuilds; }
    std::vector<ServicesFilter> filters;
    int rebuilds = 0;
};

ToolbarAction action(const QString &id, const QString &title)
{
    return ToolbarAction{id, title, "leaf", title + " tip", [] { return true; }, [] { return false; }, {}, [] {}};
}

class MainWindowControllerTest : public corvint::test::ModelFixture {
protected:
    MainWindowController &make(MainWindowController::Options options = {})
    {
        makeModel();
        options.pages = [this](Page page) -> std::unique_ptr<PageController> {
            std::unique_ptr<StubPage> stub;
            if (page == Page::services) {
                auto services = std::make_unique<ServicesStub>();
                servicesPage = services.get();
                stub = std::move(services);
            } else {
                stub = std::make_unique<StubPage>(page);
            }
            if (page == Page::processes)
                stub->actions = {action("end", "End Task"), action("efficiency", "Efficiency Mode")};
            if (page == Page::services)
                stub->actions = {action("start", "Start")};
            pages[page] = stub.get();
            return stub;
        };
        if (!options.explain)
            options.explain = [this](QWidget *, const QString &message, const QString &text,
                                     std::function<void(bool, bool)> done) {
                explained.push_back(message + " | " + text);
                answer = std::move(done);
            };
        controller = std::make_unique<MainWindowController>(*model, std::move(options));
        return *controller;
    }

    ~MainWindowControllerTest() override { controller.reset(); }

    std::unique_ptr<MainWindowController> controller;
    std::map<Page, StubPage *> pages;
    ServicesStub *servicesPage = nullptr;
    std::vector<QString> explained;
    std::function<void(bool, bool)> answer;
};

} // namespace

TEST_F(MainWindowControllerTest, buildsTheWindowAtItsStandardSizeWithoutShowingIt)
{
    auto &c = make();
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_EQ(c.window()->size(), QSize(1180, 740));
    EXPECT_EQ(c.window()->minimumSize(), QSize(860, 520));
    EXPECT_EQ(c.window()->windowTitle(), "Processes");
    EXPECT_EQ(c.toolbar()->objectName(), "CorvintToolbar");
    EXPECT_EQ(pages[Page::processes]->appearances, 1);
    EXPECT_EQ(c.sidebar()->minimumWidth(), 190);
    EXPECT_EQ(c.sidebar()->maximumWidth(), 260);
}

TEST_F(MainWindowControllerTest, toolbarFollowsThePageAndKeepsASearchTextPerPage)
{
    auto &c = make();
    EXPECT_EQ(c.pageToolbar().items(), (QStringList{"action.end", "action.efficiency", "search"}));
    EXPECT_EQ(c.searchField()->placeholderText(), "Search by name or PID");
    c.window()->show();
    c.searchField()->setFocus();
    QTest::keyClicks(c.searchField(), "mail");
    EXPECT_EQ(pages[Page::processes]->searches.back(), "mail");

    const struct {
        Page page;
        QStringList items;
        QString placeholder;
        QString title;
    } cases[] = {
        {Page::performance, {}, {}, "Performance"},
        {Page::details, {"search"}, "Search by name or PID", "All Processes"},
        {Page::services, {"accessory", "action.start", "search"}, "Search services", "Services"},
        {Page::appHistory, {"search"}, "Search apps", "App History"},
        {Page::startup, {"search"}, "Search startup items", "Startup Apps"},
        {Page::settings, {}, {}, "Settings"},
        {Page::processes, {"action.end", "action.efficiency", "search"}, "Search by name or PID", "Processes"},
    };
    for (const auto &k : cases) {
        model->show(k.page);
        EXPECT_EQ(c.pageToolbar().items(), k.items) << k.title.toStdString();
        EXPECT_EQ(c.window()->windowTitle(), k.title);
        if (!k.placeholder.isEmpty()) {
            ASSERT_NE(c.searchField(), nullptr);
            EXPECT_EQ(c.searchField()->placeholderText(), k.placeholder);
        } else {
            EXPECT_EQ(c.searchField(), nullptr);
        }
        if (k.page == Page::details)
            QTest::keyClicks(c.searchField(), "42");
    }
    EXPECT_EQ(c.searchField()->text(), "mail") << "Processes gets its own text back";
    EXPECT_EQ(pages[Page::processes]->searches.back(), "mail");
    model->show(Page::details);
    EXPECT_EQ(c.searchField()->text(), "42");
    EXPECT_EQ(pages[Page::details]->searches.back(), "42");
    EXPECT_EQ(pages[Page::performance]->searches, std::vector<QString>{""}) << "pages without search get empty text";

    // Esc empties the field and the page's search.
    c.searchField()->setFocus();
    QTest::keyClick(c.searchField(), Qt::Key_Escape);
    EXPECT_EQ(c.searchField()->text(), "");
    EXPECT_EQ(pages[Page::details]->searches.back(), "");
    model->show(Page::processes);
    model->show(Page::details);
    EXPECT_EQ(c.searchField()->text(), "") << "the emptied text is the page's text";
}

TEST_F(MainWindowControllerTest, showControlFiltersTheServicesPage)
{
    auto &c = make();
    model->show(Page::services);
    ASSERT_NE(c.pageToolbar().servicesFilter(), nullptr);
    EXPECT_TRUE(c.pageToolbar().servicesFilter()->button(0)->isChecked());
    EXPECT_EQ(c.pageToolbar().servicesFilter()->button(2)->text(), "Linux");
    c.pageToolbar().servicesFilter()->button(2)->click();
    c.pageToolbar().servicesFilter()->button(1)->click();
    c.pageToolbar().servicesFilter()->button(0)->click();
    EXPECT_EQ(servicesPage->filters,
              (std::vector<ServicesFilter>{ServicesFilter::apple, ServicesFilter::thirdParty, ServicesFilter::all}));
    EXPECT_EQ(servicesPage->rebuilds, 3);
}

TEST_F(MainWindowControllerTest, buttonsFollowTheirActionsStateAndLabel)
{
    auto &c = make();
    StubPage &page = *pages[Page::processes];
    bool suspended = false;
    bool enabled = false;
    int performed = 0;
    page.actions = {ToolbarAction{"suspend", "Suspend", "pause.circle", "Suspend the app", [&] { return enabled; },
                                  [&] { return suspended; },
                                  [&] {
                                      return suspended ? std::pair<QString, QString>{"Resume", "play.circle"}
                                                       : std::pair<QString, QString>{"Suspend", "pause.circle"};
                                  },
                                  [&] {
                                      ++performed;
                                      suspended = !suspended;
                                  }}};
    model->show(Page::performance);
    model->show(Page::processes);
    QToolButton *button = c.pageToolbar().actionButton("suspend");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Suspend the app");

    enabled = true;
    page.onStateChange(); // the page's selection changed
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(button->text(), "Resume") << "revalidated after performing";
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), Theme::goodText().resolve(c.window()));

    button->click();
    EXPECT_EQ(button->text(), "Suspend");
    EXPECT_FALSE(button->isChecked());
    EXPECT_NE(button->palette().color(QPalette::ButtonText), Theme::good());
}

TEST_F(MainWindowControllerTest, subtitleByPageAndWhilePaused)
{
    auto &c = make();
    c.present();
    EXPECT_EQ(c.subtitleLabel()->text(), "") << "no processes yet";

    ProcSample app;
    app.pid = 100;
    app.name = "Mail";
    app.isCurrentUser = true;
    ProcSample helper = app;
    helper.pid = 101;
    helper.name = "helperd";
    SystemStats system;
    system.uptime = 3 * 3600 + 25 * 60;
    AppInfo mail;
    mail.pid = 100;
    mail.name = "Mail";
    sampler->deliver(Snapshot(1000, 1, {app, helper}, {mail}, system));
    EXPECT_EQ(c.subtitleLabel()->text(), "1 app, 2 processes");

    const struct {
        Page page;
        QString running;
        QString paused;
    } cases[] = {
        {Page::details, "1 app, 2 processes", "Paused. To resume, choose View > Refresh Speed."},
        {Page::performance, "Up " + Format::cpuTime(system.uptime), "Paused. To resume, choose View > Refresh Speed."},
        {Page::appHistory, "Totals since each app opened", "Paused. To resume, choose View > Refresh Speed."},
        {Page::startup, "", ""},
        {Page::settings, "", ""},
        {Page::services, "1 running", "1 running"},
    };
    ServiceItem running;
    running.label = "org.example.agent";
    running.pid = 4711;
    ServiceItem stopped;
    stopped.label = "org.example.idle";
    model->setServices({running, stopped});
    for (const auto &k : cases) {
        model->setSpeed(UpdateSpeed::normal);
        model->show(k.page);
        EXPECT_EQ(c.subtitleLabel()->text(), k.running) << k.running.toStdString();
        // A paused sampler delivers nothing more: the subtitle follows the choice itself.
        model->setSpeed(UpdateSpeed::paused);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.subtitleLabel()->text(), k.paused);
        EXPECT_EQ(sampler->calls.back(), FakeSampler::stopped());
    }

    // While paused the services list still loads; its count shows without a tick.
    ServiceItem another = running;
    another.label = "org.example.other";
    another.pid = 4712;
    model->setServices({running, another, stopped});
    EXPECT_EQ(c.subtitleLabel()->text(), "2 running");
    // A load that found no service manager says so rather than "0 running".
    model->setServices({}, false);
    EXPECT_EQ(c.subtitleLabel()->text(), "Service manager not running");
    model->setServices({running, another, stopped});
    model->show(Page::processes);
    model->setSpeed(UpdateSpeed::normal);
    EXPECT_EQ(c.subtitleLabel()->text(), "1 app, 2 processes");

    // A hidden window keeps its subtitle.
    model->setSpeed(UpdateSpeed::normal);
    model->show(Page::appHistory);
    c.window()->hide();
    model->show(Page::processes);
    EXPECT_EQ(c.subtitleLabel()->text(), "Totals since each app opened");
}

// The page's state is validated at every tick of its figures; the titles are measured for folding only when what
// they are measured from has changed, and the fold still follows the width and every change of a title.
TEST_F(MainWindowControllerTest, toolbarFoldsByItsTitlesAndMeasuresThemOnlyWhenTheyChange)
{
    auto &c = make();
    c.present();
    PageToolbar &bar = c.pageToolbar();
    StubPage &page = *pages[Page::processes];
    const auto settle = [] {
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
    };
    const auto retitle = [&](const QString &title) {
        page.actions[0].title = title;
        page.onStateChange();
        settle();
    };
    const auto resize = [&](int width) {
        c.window()->resize(width, 740);
        settle();
    };
    resize(1180);
    ASSERT_FALSE(bar.folded());
    page.onStateChange(); // past what the first showing left to lay out
    settle();

    const int measured = bar.measures();
    for (int tick = 0; tick < 5; ++tick) {
        page.onStateChange();
        settle();
    }
    EXPECT_EQ(bar.measures(), measured) << "nothing changed, nothing measured";
    EXPECT_FALSE(bar.folded());

    struct Case {
        const char *what;
        QString title;
        int width;
        bool folded;
    };
    const QString longTitle = QStringLiteral("End Task ").repeated(24);
    const Case cases[] = {
        {"a title too long for the width", longTitle, 1180, true},
        {"the same title, the window wide enough", longTitle, 6000, false},
        {"narrowed again", longTitle, 1180, true},
        {"the short title back", QStringLiteral("End Task"), 1180, false},
        {"the long title while wide", longTitle, 6000, false},
    };
    for (const Case &k : cases) {
        retitle(k.title);
        resize(k.width);
        EXPECT_EQ(bar.folded(), k.folded) << k.what;
        EXPECT_EQ(bar.actionButton("end")->toolButtonStyle(),
                  k.folded ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon)
            << k.what;
    }
}

// The count changes most ticks; the window is laid out again only when the subtitle's width changes.
TEST_F(MainWindowControllerTest, subtitleRelayoutsOnlyWhenItsWidthChanges)
{
    auto &c = make();
    c.present();
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++count;
            return false;
        }
    } requests;
    c.window()->installEventFilter(&requests);

    const auto deliver = [&](int processes) {
        std::vector<ProcSample> samples;
        for (int i = 0; i < processes; ++i) {
            ProcSample p;
            p.pid = 100 + i;
            p.name = QStringLiteral("worker%1").arg(i);
            p.isCurrentUser = true;
            samples.push_back(p);
        }
        sampler->deliver(Snapshot(1000, 1, samples, {}, SystemStats()));
        // The snapshot, the tick it makes, then the layout requests that posts.
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
    };
    deliver(1);
    int lastWidth = c.subtitleLabel()->sizeHint().width();
    int steadySteps = 0;
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100}) {
        requests.count = 0;
        deliver(n);
        QLabel *label = c.subtitleLabel();
        ASSERT_EQ(label->text(), QStringLiteral("0 apps, %1 processes").arg(n));
        const int width = label->sizeHint().width();
        EXPECT_EQ(label->width(), width) << "the whole text shows at " << n;
        if (width == lastWidth) {
            ++steadySteps;
            EXPECT_EQ(requests.count, 0) << "no relayout at " << n;
        } else {
            EXPECT_GT(requests.count, 0) << "a wider text is laid out at " << n;
        }
        lastWidth = width;
    }
    EXPECT_GT(steadySteps, 0) << "no step kept the width: the case shows nothing";
    EXPECT_GT(lastWidth, 0);
}

TEST_F(MainWindowControllerTest, windowStatesDriveSampling)
{
    auto &c = make();
    c.present();
    EXPECT_EQ(model->windowState(), AppModel::WindowState::visible);
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, SamplerControl::Detail::full));
    EXPECT_EQ(dockPolicy(), DockPolicy::regular);

    c.window()->showMinimized();
    EXPECT_EQ(model->windowState(), AppModel::WindowState::minimized);
    c.present();
    EXPECT_EQ(model->windowState(), AppModel::WindowState::visible);

    model->setKeepRunningInBackground(false);
    EXPECT_TRUE(c.window()->close());
    EXPECT_EQ(model->windowState(), AppModel::WindowState::hidden);
    EXPECT_TRUE(stored(SettingsKeys::mainFrame).has_value()) << "the frame is kept for next time";
}

namespace {

// Coverage as the test says it, reported the way the desktop would.
class FakeOcclusion final : public WindowOcclusion {
public:
    void watch(std::uintptr_t window) override { watched.push_back(window); }
    bool isCovered() override { return covered; }
    void set(bool value)
    {
        covered = value;
        emit changed(value);
    }
    std::vector<std::uintptr_t> watched;
    bool covered = false;
};

} // namespace

TEST_F(MainWindowControllerTest, coveredWhileShownCountsAsMinimized)
{
    using State = AppModel::WindowState;
    using Detail = SamplerControl::Detail;
    FakeOcclusion occlusion;
    MainWindowController::Options options;
    options.occlusion = &occlusion;
    auto &c = make(std::move(options));
    c.present();
    ASSERT_EQ(occlusion.watched.size(), 1u);
    EXPECT_EQ(occlusion.watched[0], c.window()->winId()) << "watched from before it is mapped";

    occlusion.set(true);
    EXPECT_EQ(model->windowState(), State::minimized);
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::system));
    c.window()->showMaximized(); // a state change told after the coverage leaves it covered
    EXPECT_EQ(model->windowState(), State::minimized);
    occlusion.set(false);
    EXPECT_EQ(model->windowState(), State::visible);
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::full));

    // Minimised or closed, coverage changes nothing.
    c.window()->showMinimized();
    occlusion.set(true);
    occlusion.set(false);
    EXPECT_EQ(model->windowState(), State::minimized);
    c.present();
    model->setKeepRunningInBackground(false);
    ASSERT_TRUE(c.window()->close());
    occlusion.set(true);
    occlusion.set(false);
    EXPECT_EQ(model->windowState(), State::hidden);

    // Covered already when it comes up: no change is told, the check half a second later finds it.
    occlusion.covered = true;
    c.present();
    EXPECT_EQ(model->windowState(), State::visible);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->windowState() == State::minimized; }, test::patienceMs));
}

TEST(KeepRunning, decisionAndExplanation)
{
    const struct {
        bool keepRunning, menuBar, hotkey, explained;
        KeepRunning::OnClose result;
    } cases[] = {
        {false, true, true, false, KeepRunning::OnClose::close},
        {true, false, false, false, KeepRunning::OnClose::close},
        {true, true, false, true, KeepRunning::OnClose::close},
        {true, true, false, false, KeepRunning::OnClose::explain},
        {true, false, true, false, KeepRunning::OnClose::explain},
    };
    for (const auto &k : cases)
        EXPECT_EQ(KeepRunning::decide(k.keepRunning, k.menuBar, k.hotkey, k.explained), k.result);

    EXPECT_EQ(KeepRunning::informativeText(true, true),
              "It leaves the taskbar and uses very little power. To open it again, click its icon in the tray or "
              "press Ctrl+Shift+Esc in any app.");
    EXPECT_EQ(KeepRunning::informativeText(false, true),
              "It leaves the taskbar and uses very little power. To open it again, press Ctrl+Shift+Esc "
              "in any app.");
    EXPECT_EQ(KeepRunning::informativeText(false, false),
              "It leaves the taskbar and uses very little power. To open it again, start Corvint again from your "
              "applications menu.");
}

TEST_F(MainWindowControllerTest, firstCloseWithAWayBackExplainsOnce)
{
    int loginRequests = 0;
    MainWindowController::Options options;
    options.hotkeyAvailable = [] { return true; };
    options.menuBarShowing = [] { return false; };
    options.openAtLogin = [&] { ++loginRequests; };
    auto &c = make(std::move(options));
    c.present();

    EXPECT_FALSE(c.window()->close()) << "the sheet keeps the window open";
    ASSERT_EQ(explained.size(), 1u);
    EXPECT_EQ(explained[0], "Corvint keeps running in the background | " + KeepRunning::informativeText(false, true));
    EXPECT_EQ(stored(SettingsKeys::explainedBackground), QVariant(true));
    answer(true, true); // Keep Running, open at login
    EXPECT_FALSE(c.window()->isVisible());
    EXPECT_EQ(model->windowState(), AppModel::WindowState::hidden);
    EXPECT_EQ(loginRequests, 1);
    EXPECT_TRUE(model->keepRunningInBackground());

    c.present();
    EXPECT_TRUE(c.window()->close()) << "explained already";
    EXPECT_EQ(explained.size(), 1u);
}

TEST_F(MainWindowControllerTest, quitWhenClosedTurnsKeepRunningOff)
{
    int loginRequests = 0;
    MainWindowController::Options options;
    options.hotkeyAvailable = [] { return true; };
    options.openAtLogin = [&] { ++loginRequests; };
    auto &c = make(std::move(options));
    model->setHotkeyTaken(true);
    c.present();
    EXPECT_FALSE(c.window()->close());
    ASSERT_EQ(explained.size(), 1u);
    EXPECT_TRUE(explained[0].endsWith(KeepRunning::informativeText(false, false))) << "a taken shortcut is no way";
    answer(false, true);
    EXPECT_FALSE(model->keepRunningInBackground());
    EXPECT_EQ(stored(SettingsKeys::keepRunning), QVariant(false));
    EXPECT_EQ(loginRequests, 0) << "the checkbox counts only with Keep Running";
    EXPECT_FALSE(c.window()->isVisible());
}

TEST_F(MainWindowControllerTest, noWayBackClosesWithoutExplaining)
{
    MainWindowController::Options options;
    options.hotkeyAvailable = [] { return false; }; // no X11 shortcut here
    auto &c = make(std::move(options));
    c.present();
    EXPECT_TRUE(c.window()->close());
    EXPECT_TRUE(explained.empty());
}

TEST_F(MainWindowControllerTest, shortcutTipComesOnceAfterPresenting)
{
    MainWindowController::Options options;
    options.hotkeyAvailable = [] { return true; };
    auto &c = make(std::move(options));
    model->setHotkeyEnabled(false);
    c.present();
    EXPECT_FALSE(stored(SettingsKeys::toldHotkey).has_value()) << "with the shortcut off nothing is recorded";

    model->setHotkeyEnabled(true);
    c.present();
    EXPECT_EQ(stored(SettingsKeys::toldHotkey), QVariant(true));
    EXPECT_FALSE(model->toast().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }, test::patienceMs));
    EXPECT_EQ(model->toast()->text, "Tip: press Ctrl+Shift+Esc in any app to open Corvint.");
    EXPECT_EQ(model->toast()->symbol, "info.circle.fill");

    model->dismissToast(model->toast()->id);
    c.present();
    // Timers fire in the order they fall due: once one set after the tip's would have been, the tip would have come.
    bool past = false;
    QTimer::singleShot(1300, [&past] { past = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return past; }, test::patienceMs));
    EXPECT_FALSE(model->toast().has_value()) << "told once";
}

TEST_F(MainWindowControllerTest, findFocusesTheSearchFieldWhereThereIsOne)
{
    auto &c = make();
    c.present();
    QApplication::setActiveWindow(c.window());
    c.focusSearch();
    EXPECT_TRUE(c.searchField()->hasFocus());
    model->show(Page::performance);
    c.focusSearch(); // no field, nothing happens
    EXPECT_EQ(c.searchField(), nullptr);
}

TEST_F(MainWindowControllerTest, theWindowFollowsAlwaysOnTop)
{
    MainWindowController &c = make();
    QWidget *window = c.window();
    model->setAlwaysOnTop(true);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->isVisible()) << "a hidden window stays hidden";
    model->setAlwaysOnTop(false);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    window->show();
    model->setAlwaysOnTop(true);
    EXPECT_TRUE(window->isVisible()) << "a window on screen stays on screen";
    EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    model->setAlwaysOnTop(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
}
