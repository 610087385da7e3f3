// The main menu and the application delegate on the offscreen platform, with stub pages and stub parts.
#include "core/Product.h"
#include "model/DockPolicy.h"
#include "platform/SettingsKeys.h"
#include "support/ModelFixture.h"
#include "support/StubPage.h"
#include "ui/pages/ProcessMenuTargets.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/HotKey.h"
#include "ui/shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <chrono>
#include <future>

using namespace corvint;
using corvint::test::FakeSampler;
using corvint::test::StubPage;

namespace {

ProcessGroup group(const QString &title, bool app, ProcStatus status = ProcStatus::running)
{
    ProcSample leader;
    leader.pid = 10;
    leader.name = title;
    leader.path = "/usr/bin/" + title.toLower();
    leader.status = status;
    std::optional<AppInfo> info;
    if (app) {
        info = AppInfo{};
        info->pid = 10;
        info->name = title;
        info->bundlePath = "/opt/" + title;
    }
    return ProcessGroup(app ? "app:10" : "proc:10", app ? ProcessSection::apps : ProcessSection::background, title,
                        leader, info, {leader});
}

// The Processes page as the Process menu sees it, with a settable selection.
class ProcessesStub : public StubPage, public ProcessesPageSelection {
public:
    ProcessesStub() : StubPage(Page::processes) {}
    ProcessesPageSelection *processesSelection() override { return this; }
    std::size_t selectedRowCount() const override { return rows; }
    std::optional<ProcessGroup> selectedGroup() const override { return single; }
    bool selectionAllSuspended() const override { return suspended; }
    bool selectionAllEfficient() const override { return efficient; }
    void endTask() override { calls.push_back("endTask"); }
    void forceQuitSelected() override { calls.push_back("forceQuit"); }
    void toggleEfficiency() override { calls.push_back("efficiency"); }
    void suspendSelected() override { calls.push_back("suspend"); }

    std::size_t rows = 0;
    std::optional<ProcessGroup> single;
    bool suspended = false;
    bool efficient = false;
    std::vector<std::string> calls;
};

class DetailsStub : public StubPage, public DetailsPageSelection {
public:
    DetailsStub() : StubPage(Page::details) {}
    DetailsPageSelection *detailsSelection() override { return this; }
    std::vector<ProcSample> selectedProcesses() const override { return selected; }
    bool selectionAllSuspended() const override { return suspended; }
    bool selectionAllEfficient() const override { return efficient; }
    void endSelected(bool tree, std::optional<bool> force) override
    {
        calls.push_back(std::string("end") + (tree ? "Tree" : "") + (force ? (*force ? "Forced" : "Polite") : ""));
    }
    void toggleEfficiency() override { calls.push_back("efficiency"); }
    void suspendSelected() override { calls.push_back("suspend"); }

    std::vector<ProcSample> selected;
    bool suspended = false;
    bool efficient = false;
    std::vector<std::string> calls;
};

ProcSample process(bool mine)
{
    ProcSample p;
    p.pid = mine ? 300 : 1;
    p.isCurrentUser = mine;
    return p;
}

// A shortcut the tests hold or release; it records grabs.
class FakeShortcut : public GlobalShortcut {
public:
    explicit FakeShortcut(std::vector<std::string> &log, Grab answer = Grab::registered) : m_log(log), answer(answer) {}
    Grab grab() override
    {
        m_log.push_back("hotkey.grab");
        if (answer == Grab::registered)
            grabbed = true;
        return grabbed ? Grab::registered : answer;
    }
    void ungrab() override
    {
        m_log.push_back("hotkey.ungrab");
        grabbed = false;
    }
    bool isGrabbed() const override { return grabbed; }
    bool activate(std::uintptr_t, std::uint32_t timestamp) override
    {
        activations.push_back(timestamp);
        return true;
    }
    void press(std::uint32_t time) { emit pressed(time); }

    std::vector<std::string> &m_log;
    Grab answer;
    bool grabbed = false;
    std::vector<std::uint32_t> activations;
};

class StubMenuBar : public MenuBarItem {
public:
    explicit StubMenuBar(std::vector<std::string> &log) : m_log(log) { m_log.push_back("menubar.init"); }
    void apply() override { m_log.push_back("menubar.apply"); }
    // A tray item that shows while the setting is on, as on a desktop with a tray.
    bool isShowing() const override { return showing; }
    std::vector<std::string> &m_log;
    bool showing = true;
};

class StubUpdater : public Updater {
public:
    explicit StubUpdater(std::vector<std::string> &log) : m_log(log) {}
    void live(SettingsOpener opener) override
    {
        m_log.push_back("updates.live");
        showSettings = std::move(opener);
    }
    void checkForUpdates() override
    {
        m_log.push_back("updates.check");
        showSettings(SettingsAnchor::softwareUpdate, true);
    }
    void start() override { m_log.push_back("updates.start"); }
    std::vector<std::string> &m_log;
    SettingsOpener showSettings;
};

class ShellTest : public corvint::test::ModelFixture {
protected:
    CorvintAppDelegate &launch(bool withParts = true, GlobalShortcut::Grab answer = GlobalShortcut::Grab::registered)
    {
        makeModel();
        CorvintAppDelegate::Parts parts;
        parts.pages = [this](Page page) -> std::unique_ptr<PageController> {
            if (page == Page::processes) {
                auto stub = std::make_unique<ProcessesStub>();
                processes = stub.get();
                return stub;
            }
            if (page == Page::details) {
                auto stub = std::make_unique<DetailsStub>();
                details = stub.get();
                return stub;
            }
            return std::make_unique<StubPage>(page);
        };
        parts.makeShortcut = [this, answer]() -> std::unique_ptr<GlobalShortcut> {
            auto fake = std::make_unique<FakeShortcut>(log, answer);
            shortcut = fake.get();
            return fake;
        };
        parts.releaseEfficiency = [this] { log.push_back("releaseEfficiency"); };
        parts.reveal = [this](const QString &path) { log.push_back("reveal " + path.toStdString()); };
        parts.openUrl = [this](const QUrl &url) { log.push_back("open " + url.toString().toStdString()); };
        if (withParts) {
            parts.makeMenuBar = [this](AppModel &) { return std::make_unique<StubMenuBar>(log); };
            parts.updater = std::make_unique<StubUpdater>(log);
            parts.showSettings = [this](std::optional<SettingsAnchor> anchor, bool activate) {
                log.push_back(std::string("settings") + (anchor ? " at updates" : "") + (activate ? " activate" : ""));
            };
        }
        delegate = std::make_unique<CorvintAppDelegate>(*model, std::move(parts));
        // The sampler's calls tell the launch steps that touch sampling apart.
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    ~ShellTest() override { delegate.reset(); }

    MainMenu &menu() { return *delegate->menu(); }
    QAction *item(const char *name) { return menu().item(QString::fromLatin1(name)); }

    std::vector<std::string> log;
    std::unique_ptr<CorvintAppDelegate> delegate;
    ProcessesStub *processes = nullptr;
    DetailsStub *details = nullptr;
    FakeShortcut *shortcut = nullptr;
};

} // namespace

TEST_F(ShellTest, launchComposesTheApplicationInOrder)
{
    launch();
    EXPECT_EQ(log, (std::vector<std::string>{"updates.live", "hotkey.grab", "menubar.init", "menubar.apply"}));
    // Sampling was applied with the window still hidden (the menu-bar item on: system detail), then the window came.
    ASSERT_GE(sampler->calls.size(), 2u);
    EXPECT_EQ(sampler->calls[0], FakeSampler::started(1, SamplerControl::Detail::system));
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, SamplerControl::Detail::full));
    ASSERT_NE(delegate->controller(), nullptr);
    EXPECT_TRUE(delegate->controller()->window()->isVisible());
    EXPECT_EQ(delegate->controller()->window()->menuBar(), menu().menuBar());
    EXPECT_FALSE(model->hotkeyTaken());

    QCoreApplication::processEvents();
    EXPECT_EQ(log.back(), "updates.start") << "the schedule starts after the launch";

    item("checkForUpdates")->trigger();
    item("settings")->trigger();
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"updates.check", "settings at updates activate", "settings activate"}));
}

TEST_F(ShellTest, absentPartsLeaveTheirItemsDisabled)
{
    launch(false);
    EXPECT_FALSE(item("checkForUpdates")->isEnabled());
    EXPECT_FALSE(item("settings")->isEnabled());
    EXPECT_TRUE(item("about")->isEnabled());
    EXPECT_EQ(delegate->menuBar(), nullptr);
    EXPECT_NE(delegate->controller(), nullptr) << "the window opens regardless";
}

TEST_F(ShellTest, menusTitlesAndKeys)
{
    launch();
    QStringList titles;
    for (QAction *a : menu().menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Corvint", "&File", "&Edit", "&View", "&Process", "&Window", "&Help"}))
        << "each title has its Alt key";

    const struct {
        const char *name;
        const char *title;
        QKeySequence key;
    } items[] = {
        {"about", "About Corvint", {}},
        {"checkForUpdates", "Check for Updates…", {}},
        {"settings", "Settings…", QKeySequence("Ctrl+,")},
        {"quitApp", "Quit Corvint", QKeySequence("Ctrl+Q")},
        {"close", "Close", QKeySequence("Ctrl+W")},
        {"find", "Find", QKeySequence("Ctrl+F")},
        {"page.0", "Processes", QKeySequence("Ctrl+1")},
        {"page.4", "All Processes", QKeySequence("Ctrl+5")},
        {"page.5", "Services", QKeySequence("Ctrl+6")},
        {"refresh", "Refresh Now", QKeySequence("Ctrl+R")},
        {"speed.0", "Twice a Second", {}},
        {"speed.3", "Paused", {}},
        {"top", "Always on Top", {}},
        {"quitSelected", "Quit", QKeySequence("Del")},
        {"forceQuitSelected", "Force Quit", QKeySequence("Shift+Del")},
        {"efficiencySelected", "Efficiency Mode", QKeySequence("Ctrl+Shift+E")},
        {"suspendSelected", "Suspend…", {}},
        {"revealSelected", "Show in File Manager", {}},
        {"minimize", "Minimize", QKeySequence("Ctrl+M")},
        {"zoom", "Zoom", {}},
        {"help", "Corvint Help", QKeySequence("F1")},
        {"support", "Contact Support", {}},
    };
    for (const auto &i : items) {
        QAction *a = item(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(i.title)) << i.name;
        EXPECT_EQ(a->shortcut(), i.key) << i.name;
    }
    EXPECT_EQ(item("page.6"), nullptr) << "settings has no View item";
}

TEST_F(ShellTest, viewMenuCheckMarksAndActions)
{
    launch();
    item("page.2")->trigger();
    item("speed.2")->trigger();
    item("top")->trigger();
    EXPECT_EQ(model->page(), Page::appHistory);
    EXPECT_EQ(model->speed(), UpdateSpeed::low);
    EXPECT_TRUE(model->alwaysOnTop());
    menu().update();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(item(qPrintable(QString("page.%1").arg(i)))->isChecked(), i == 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(item(qPrintable(QString("speed.%1").arg(i)))->isChecked(), i == 2);
    EXPECT_TRUE(item("top")->isChecked());

    sampler->calls.clear();
    item("refresh")->trigger();
    EXPECT_EQ(sampler->calls, std::vector<FakeSampler::Call>{{FakeSampler::Call::refreshNow}});

    const bool grouped = model->groupByType();
    menu().groupPressed();
    EXPECT_EQ(model->groupByType(), !grouped);

    item("help")->trigger();
    item("support")->trigger();
    EXPECT_EQ(log.back(), "open mailto:support@corvint.example?subject=Corvint");
    EXPECT_EQ(log[log.size() - 2], "open " + Product::siteURL().toString().toStdString());
    EXPECT_FALSE(MainMenu::supportURL("not an address?x").isValid());
    EXPECT_FALSE(MainMenu::supportURL("").isValid());
}

TEST_F(ShellTest, theTwoProcessPagesHandTheProcessMenuTheirSelectionAndNoOtherPageDoes)
{
    makeModel();
    const PageContainer::PageFactory pages = CorvintAppDelegate::standardPages(*model);
    for (const Page page : allPages) {
        const std::unique_ptr<PageController> made = pages(page);
        if (!made) {
            EXPECT_TRUE(page != Page::processes && page != Page::details) << rawValue(page).toStdString();
            continue;
        }
        EXPECT_EQ(made->processesSelection() != nullptr, page == Page::processes) << rawValue(page).toStdString();
        EXPECT_EQ(made->detailsSelection() != nullptr, page == Page::details) << rawValue(page).toStdString();
    }
}

TEST_F(ShellTest, processMenuOnTheProcessesPage)
{
    launch();
    ASSERT_NE(processes, nullptr);
    auto state = [this] {
        menu().update();
        menu().validate();
        std::string s;
        for (const char *name :
             {"quitSelected", "forceQuitSelected", "efficiencySelected", "suspendSelected", "revealSelected"})
            s += item(name)->isEnabled() ? '1' : '0';
        return s + " " + item("quitSelected")->text().toStdString() + "/" +
               item("suspendSelected")->text().toStdString() + (item("efficiencySelected")->isChecked() ? "/on" : "");
    };
    EXPECT_EQ(state(), "00000 Quit/Suspend…") << "nothing selected";

    processes->rows = 1;
    processes->single = group("Mail", true);
    EXPECT_EQ(state(), "11111 Quit/Suspend…");
    processes->single = group("backupd", false);
    EXPECT_EQ(state(), "11111 End/Suspend…") << "a lone process of no app is ended";
    processes->rows = 2;
    processes->single.reset();
    processes->suspended = true;
    processes->efficient = true;
    EXPECT_EQ(state(), "11110 Quit/Resume/on") << "several rows: no reveal";

    // Typing in the search field gives Delete back to the text.
    processes->rows = 1;
    processes->single = group("Mail", true);
    QLineEdit *field = delegate->controller()->searchField();
    QApplication::setActiveWindow(delegate->controller()->window());
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(state().substr(0, 5), "00000");
    item("quitSelected")->trigger();
    EXPECT_TRUE(processes->calls.empty()) << "each item asks again when it runs";
    field->clearFocus();
    delegate->controller()->window()->setFocus();

    for (const char *name : {"quitSelected", "forceQuitSelected", "efficiencySelected", "suspendSelected"})
        item(name)->trigger();
    EXPECT_EQ(processes->calls, (std::vector<std::string>{"endTask", "forceQuit", "efficiency", "suspend"}));
    item("revealSelected")->trigger();
    EXPECT_EQ(log.back(), "reveal /opt/Mail") << "an app shows its bundle";
    processes->single = group("backupd", false);
    item("revealSelected")->trigger();
    EXPECT_EQ(log.back(), "reveal /usr/bin/backupd") << "a process its executable";
}

TEST_F(ShellTest, processMenuOnTheAllProcessesPageAndElsewhere)
{
    launch();
    model->show(Page::details);
    ASSERT_NE(details, nullptr);
    auto enabled = [this] {
        menu().validate();
        std::string s;
        for (const char *name :
             {"quitSelected", "forceQuitSelected", "efficiencySelected", "suspendSelected", "revealSelected"})
            s += item(name)->isEnabled() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(enabled(), "00000");
    details->selected = {process(true)};
    EXPECT_EQ(enabled(), "11110");
    details->selected = {process(true), process(false)};
    EXPECT_EQ(enabled(), "11000") << "another user's process: no Efficiency Mode, no suspending";
    item("quitSelected")->trigger();
    item("forceQuitSelected")->trigger();
    item("efficiencySelected")->trigger(); // disabled: does nothing
    EXPECT_EQ(details->calls, (std::vector<std::string>{"end", "endForced"}));

    for (Page page : {Page::performance, Page::appHistory, Page::startup, Page::services, Page::settings}) {
        model->show(page);
        EXPECT_EQ(enabled(), "00000");
        menu().update();
        EXPECT_FALSE(item("efficiencySelected")->isChecked());
    }
}

TEST_F(ShellTest, endItemsWaitForAnAdministratorsEnd)
{
    launch();
    model->show(Page::details);
    ASSERT_NE(details, nullptr);
    details->selected = {process(true)};
    auto enabled = [this] {
        std::string s;
        for (const char *name : {"quitSelected", "forceQuitSelected", "efficiencySelected", "suspendSelected"})
            s += item(name)->isEnabled() ? '1' : '0';
        return s;
    };
    menu().validate();
    ASSERT_EQ(enabled(), "1111");

    ProcSample others;
    others.pid = 603;
    others.name = "bash";
    others.user = "bob";
    others.startTime = 1.7e9;
    actions->endResults = {{603, ActionError::notPermitted("x")}};
    actions->running[603] = others.startTime;
    dialogs->answers = {true};
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    actions->adminWaits = [answered] { answered.wait_for(test::patience); };
    model->endProcesses({others}, "bash", false, true);
    EXPECT_EQ(enabled(), "0011") << "no second end while the prompt may be up";
    item("quitSelected")->trigger();
    EXPECT_TRUE(details->calls.empty());

    answer.set_value();
    ASSERT_TRUE(settle([this] { return !model->endingAsAdministrator(); }));
    EXPECT_EQ(enabled(), "1111");
}

TEST_F(ShellTest, lastWindowClosedKeepsRunningOrQuits)
{
    launch();
    model->setKeepRunningInBackground(true);
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(dockPolicy(), DockPolicy::accessory);

    MainWindowController *controller = delegate->controller();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_EQ(delegate->controller(), controller) << "the same window comes back";
    EXPECT_EQ(dockPolicy(), DockPolicy::regular);

    model->setKeepRunningInBackground(false);
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    delegate->applicationWillTerminate();
    EXPECT_EQ(log.back(), "releaseEfficiency");
}

TEST_F(ShellTest, shortcutRegistersAsTheSettingSays)
{
    launch();
    ASSERT_NE(shortcut, nullptr);
    EXPECT_TRUE(shortcut->isGrabbed());
    model->setHotkeyEnabled(false);
    EXPECT_FALSE(shortcut->isGrabbed());
    EXPECT_FALSE(model->hotkeyTaken());
    model->setHotkeyEnabled(true);
    EXPECT_TRUE(shortcut->isGrabbed());
    EXPECT_EQ(std::count(log.begin(), log.end(), "hotkey.grab"), 2);
}

TEST_F(ShellTest, shortcutHeldElsewhereIsTakenButAbsentShortcutIsNot)
{
    launch(true, GlobalShortcut::Grab::taken);
    EXPECT_TRUE(model->hotkeyTaken());
    EXPECT_TRUE(model->hotkeyEnabled()) << "the setting stays on";
    model->setHotkeyEnabled(false);
    EXPECT_FALSE(model->hotkeyTaken());
    delegate.reset();

    launch(true, GlobalShortcut::Grab::unavailable);
    EXPECT_FALSE(model->hotkeyTaken()) << "no X11: nothing holds it";
}

TEST_F(ShellTest, shortcutTogglesTheWindow)
{
    launch();
    QWidget *window = delegate->controller()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::patienceMs));
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);

    shortcut->press(4242);
    QCoreApplication::processEvents(); // the action runs on the main queue
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model->windowState(), AppModel::WindowState::hidden);
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, SamplerControl::Detail::system));

    shortcut->press(4343);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model->windowState(), AppModel::WindowState::visible);
    ASSERT_FALSE(shortcut->activations.empty());
    EXPECT_EQ(shortcut->activations.back(), 4343u) << "brought forward with the press's time";
}

TEST_F(ShellTest, shortcutHidesEveryWindowOfTheApplicationAndBringsThemBack)
{
    launch();
    QWidget *window = delegate->controller()->window();
    QWidget settings;
    settings.setWindowTitle("Corvint Settings");
    settings.show();
    QWidget closed; // never shown: stays so
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    shortcut->press(5000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(settings.isVisible()) << "the whole application hides, not only its main window";
    EXPECT_FALSE(closed.isVisible());

    shortcut->press(5100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(settings.isVisible()) << "what the shortcut hid comes back";
    EXPECT_FALSE(closed.isVisible()) << "and only that";
    EXPECT_EQ(shortcut->activations.back(), 5100u) << "the main window in front";

    // Hidden by the shortcut, brought back another way (the tray, a second launch): the same windows return.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    shortcut->press(5200);
    QCoreApplication::processEvents();
    ASSERT_FALSE(settings.isVisible());
    delegate->applicationShouldHandleReopen();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(settings.isVisible());
}

TEST_F(ShellTest, aProcessHandedToAllProcessesBringsTheWindowForwardWhicheverPageShowed)
{
    launch();
    model->setKeepRunningInBackground(true);
    model->defaults().set(SettingsKeys::explainedBackground, true);
    QWidget *window = delegate->controller()->window();
    // From the tray with the window closed, once with another page current and once with All Processes current.
    for (const Page before : {Page::performance, Page::details}) {
        model->show(before);
        const int told = details ? details->appearances + details->shownAgain : 0;
        window->close();
        ASSERT_FALSE(window->isVisible());
        ASSERT_EQ(model->windowState(), AppModel::WindowState::hidden);

        model->showDetails(4123);
        EXPECT_TRUE(window->isVisible()) << static_cast<int>(before);
        EXPECT_EQ(model->windowState(), AppModel::WindowState::visible);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(delegate->controller()->container().current(), details);
        EXPECT_EQ(model->pendingDetailsPid, 4123) << "the stub page leaves it for the real one to use";
        EXPECT_EQ(details->appearances + details->shownAgain, told + 1) << "told at once, whichever page showed";
    }
}
