// The settings form on the offscreen platform: its rows, the binding of each control to the model both ways, the
// login toggle over a scripted registration, and scrolling to an anchored section.
#include "ui/settings/SettingsView.h"
#include "platform/SettingsKeys.h"
#include "support/EventLoop.h"
#include "support/ModelFixture.h"
#include "ui/pages/ServicesPage.h"
#include "ui/settings/LoginRegistration.h"
#include "ui/settings/SettingsScroll.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace corvint;
using corvint::test::FakeSampler;
using corvint::test::waitUntil;

namespace {

// A registration whose answers the test scripts: each call takes the next result (none: success) and, when one is
// set, the status that call leaves behind.
class FakeLogin final : public LoginRegistration {
public:
    // The two parts are independent, so a success can leave the status wrong: {nullopt, true} for
    // an unregister reports no error while the entry still reads as on.
    struct Answer {
        std::optional<QString> error;
        std::optional<bool> statusAfter;
    };

    bool isEnabled() const override
    {
        ++reads;
        return status;
    }
    std::optional<QString> registerApp() override { return answer("register"); }
    std::optional<QString> unregisterApp() override { return answer("unregister"); }

    bool status = false;
    // Taken from the front, one for each call, so a test must queue an answer before the click
    // that uses it.
    std::deque<Answer> answers;
    std::vector<std::string> calls;
    mutable int reads = 0;

private:
    std::optional<QString> answer(const std::string &call)
    {
        // Recorded before the answer is looked up, so that even an unscripted call can be seen in
        // the list.
        calls.push_back(call);
        EXPECT_FALSE(answers.empty()) << "an unscripted " << call;
        // EXPECT_FALSE reports but doesn't stop, and front() on an empty deque is undefined, so
        // the call ends here as a success.
        if (answers.empty())
            return std::nullopt;
        const Answer next = answers.front();
        answers.pop_front();
        // The status changes before the call returns, so a caller that reads isEnabled() right
        // afterwards sees what this call left behind. Without a scripted status the old one stays.
        if (next.statusAfter)
            status = *next.statusAfter;
        return next.error;
    }
};

std::vector<QString> itemTexts(const QComboBox *picker)
{
    // Collected in row order, so one comparison with a vector checks the texts, their order and
    // their number.
    std::vector<QString> texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.push_back(picker->itemText(i));
    return texts;
}

// Where a widget's top is within the scroll area's visible part.
int topInViewport(const SettingsView &view, const QWidget *widget)
{
    // The viewport stays put while its content moves: 0 is exactly at the top edge, a positive
    // value is below it and a negative one has scrolled past. mapTo() needs the viewport to be an
    // ancestor of the widget.
    return widget->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)).y();
}

class SettingsViewTest : public test::ModelFixture {
protected:
    void TearDown() override
    {
        // The section factory and the scroll target are shared by all forms and outlive the view.
        // Left set, they would give the next test an update section or a pending scroll it didn't
        // ask for.
        SettingsView::setUpdateSection({});
        SettingsScroll::shared().setTarget(std::nullopt);
    }

    std::unique_ptr<SettingsView> makeView()
    {
        // Dereferences the fixture's model, so makeModel() must have run first. Settings and login
        // status that the form should start from must be in place by then too.
        auto view = std::make_unique<SettingsView>(*model, login);
        // The size the settings window has as well, so the width check on the form holds for the
        // real window.
        view->resize(560, 640);
        return view;
    }

    // A tall stand-in for the software-update section.
    static void useTallUpdateSection()
    {
        SettingsView::setUpdateSection([](QWidget *parent) {
            auto *section = new QWidget(parent);
            section->setObjectName("updates");
            // Taller than the 640 pixel form on purpose: a scroll bar stops when the end of the
            // content reaches the bottom, so a short last section could never get its top to the
            // viewport's top.
            section->setMinimumHeight(2000);
            return section;
        });
    }

    // Shared with the view, so the test can script answers and change the status of the very
    // object the form is using.
    std::shared_ptr<FakeLogin> login = std::make_shared<FakeLogin>();
};

TEST_F(SettingsViewTest, RowsComeInOrderWithTheirTitlesAndPickerRows)
{
    makeModel();
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));

    // Each pair is a section and a row title. Captions count as rows with their text as the title,
    // the shortcut warning is listed although it is hidden, and the empty title is the login error
    // line, which has no text until a call fails.
    const std::vector<std::pair<QString, QString>> expected{
        {"Window", "Start page"},
        {"Window", "Always on top"},
        {"Tray", "Show Corvint in the tray"},
        {"Tray", "Show"},
        {"Live figures", "Refresh speed"},
        {"Live figures", "Per-process figures are collected only while the window or the tray panel is open. "
                         "The rest of the time Corvint reads a few machine-wide counters, which uses very little "
                         "power."},
        {"Keyboard", "Open with Ctrl+Shift+Esc"},
        {"Keyboard", "Another app is using Ctrl+Shift+Esc, so Corvint can't. Quit that app or change its shortcut, "
                     "then turn this off and on."},
        {"When the window closes", "Keep Corvint running"},
        {"When the window closes", "Open at login"},
        {"When the window closes", ""},
        {"When the window closes", "Kept running, Corvint leaves the taskbar and stays in the tray and on "
                                   "Ctrl+Shift+Esc. Opened at login, it's there after a restart too."},
    };
    const auto &rows = view->rows();
    // Stops the test on a mismatch, because the loop below uses the index of a row to read the
    // expected list.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].section, expected[i].first) << i;
        EXPECT_EQ(rows[i].title, expected[i].second) << i;
    }
    // On screen in that order, the hidden warning and error lines aside.
    int lastTop = -1;
    for (const auto &row : rows) {
        // isHidden() is about the widget's own hidden flag, not about what the viewport shows, so
        // rows below the visible part are still checked.
        if (row.widget->isHidden())
            continue;
        // Measured against the form, so all rows share one origin. Starting from -1 lets a first
        // row at 0 pass, and the strict comparison fails when two rows share a top.
        const int top = row.widget->mapTo(view.get(), QPoint(0, 0)).y();
        EXPECT_GT(top, lastTop) << row.title.toStdString();
        lastTop = top;
    }
    EXPECT_TRUE(view->hotkeyWarning()->isHidden());
    EXPECT_TRUE(view->loginErrorLine()->isHidden());

    EXPECT_EQ(itemTexts(view->startPagePicker()), (std::vector<QString>{"Processes", "Performance", "App History",
                                                                        "Startup Apps", "All Processes", "Services"}));
    EXPECT_EQ(itemTexts(view->menuBarStylePicker()),
              (std::vector<QString>{"CPU graph and percentage", "CPU and memory", "Icon only"}));
    EXPECT_EQ(itemTexts(view->speedPicker()),
              (std::vector<QString>{"Twice a Second", "Every Second", "Every 4 Seconds", "Paused"}));
    EXPECT_EQ(view->scrollArea()->horizontalScrollBar()->maximum(), 0) << "the form fits the width";
}

TEST_F(SettingsViewTest, ControlsStartFromTheStoredSettings)
{
    // Stored before the model is made, since the model hands these values to the controls. They
    // are picked so that the toggles and pickers have something other than an untouched form to
    // show.
    writeSettings(R"({"startPage": "settings", "alwaysOnTop": true, "menuBar": false, "menuBarStyle": "icon",
                      "speed": "low", "hotkey": false, "keepRunning": false})");
    makeModel();
    auto view = makeView();
    EXPECT_EQ(view->startPagePicker()->currentIndex(), -1) << "the settings page is no row of the picker";
    EXPECT_TRUE(view->alwaysOnTopToggle()->isChecked());
    EXPECT_FALSE(view->menuBarToggle()->isChecked());
    EXPECT_EQ(view->menuBarStylePicker()->currentText(), "Icon only");
    // With the tray item off the picker can't be used, yet it still shows the stored style.
    EXPECT_FALSE(view->menuBarStylePicker()->isEnabled());
    EXPECT_EQ(view->speedPicker()->currentText(), "Every 4 Seconds");
    EXPECT_FALSE(view->hotkeyToggle()->isChecked());
    EXPECT_FALSE(view->keepRunningToggle()->isChecked());
    // Setting the picker to no row is an index change like any other. Were it taken for a choice
    // by the user, the stored page would be overwritten just by opening the form.
    EXPECT_EQ(stored(SettingsKeys::startPage), QVariant("settings")) << "showing it writes nothing";
}

// Each control sets its setting once per change by the user, and follows the model's announcements without
// answering them: a write-back would run the setter's effects (sampling, the shortcut, the tray item) again.
TEST_F(SettingsViewTest, EachControlWritesOncePerUserChangeAndFollowsTheModelQuietly)
{
    AppModel &m = makeModel();
    // These two counters run through all cases and are never reset, so each case compares against
    // the value it found at its start.
    int hotkeyApplied = 0;
    int menuBarApplied = 0;
    QObject::connect(&m, &AppModel::hotkeySettingApplied, [&] { ++hotkeyApplied; });
    QObject::connect(&m, &AppModel::menuBarSettingApplied, [&] { ++menuBarApplied; });
    auto view = makeView();

    // The fields are used in order: connect the counter, change by the user, check the model,
    // change by the model, check the control, then compare the stored value. For the start page,
    // row 3 is "Startup Apps" and must give Page::startup; the model then sets Page::services, the
    // picker must read "Services" and the store must hold "services".
    struct Case {
        const char *name;
        // Returns the connection because the lambda keeps a reference to the caller's counter, and
        // the caller must be able to cut it.
        std::function<QMetaObject::Connection(int &)> count;
        std::function<void()> byUser;
        std::function<bool()> userValueTaken;
        std::function<void()> byModel;
        std::function<bool()> controlFollowed;
        QString key;
        // The value from byModel, the last write of the case, not the one the user chose before
        // it.
        QVariant storedAfterModel;
    };
    SettingsView &v = *view;
    // In each case byModel sets a value other than the one byUser left, so that the model has a
    // real change to announce. Speed goes to high by row 0 and then to paused; a toggle that the
    // click turned off is turned on again.
    const Case cases[] = {
        {"start page", [&](int &n) { return QObject::connect(&m, &AppModel::startPageChanged, [&n] { ++n; }); },
         [&] { v.startPagePicker()->setCurrentIndex(3); }, [&] { return m.startPage() == Page::startup; },
         [&] { m.setStartPage(Page::services); }, [&] { return v.startPagePicker()->currentText() == "Services"; },
         SettingsKeys::startPage, "services"},
        {"always on top", [&](int &n) { return QObject::connect(&m, &AppModel::alwaysOnTopChanged, [&n] { ++n; }); },
         [&] { v.alwaysOnTopToggle()->click(); }, [&] { return m.alwaysOnTop(); }, [&] { m.setAlwaysOnTop(false); },
         [&] { return !v.alwaysOnTopToggle()->isChecked(); }, SettingsKeys::alwaysOnTop, false},
        {"menu bar", [&](int &n) { return QObject::connect(&m, &AppModel::menuBarEnabledChanged, [&n] { ++n; }); },
         [&] { v.menuBarToggle()->click(); }, [&] { return !m.menuBarEnabled(); }, [&] { m.setMenuBarEnabled(true); },
         [&] { return v.menuBarToggle()->isChecked(); }, SettingsKeys::menuBar, true},
        {"menu bar style", [&](int &n) { return QObject::connect(&m, &AppModel::menuBarStyleChanged, [&n] { ++n; }); },
         [&] { v.menuBarStylePicker()->setCurrentIndex(1); },
         [&] { return m.menuBarStyle() == MenuBarStyle::cpuMemory; }, [&] { m.setMenuBarStyle(MenuBarStyle::icon); },
         [&] { return v.menuBarStylePicker()->currentText() == "Icon only"; }, SettingsKeys::menuBarStyle, "icon"},
        {"speed", [&](int &n) { return QObject::connect(&m, &AppModel::speedChanged, [&n] { ++n; }); },
         [&] { v.speedPicker()->setCurrentIndex(0); }, [&] { return m.speed() == UpdateSpeed::high; },
         [&] { m.setSpeed(UpdateSpeed::paused); }, [&] { return v.speedPicker()->currentText() == "Paused"; },
         SettingsKeys::speed, "paused"},
        {"shortcut", [&](int &n) { return QObject::connect(&m, &AppModel::hotkeyEnabledChanged, [&n] { ++n; }); },
         [&] { v.hotkeyToggle()->click(); }, [&] { return !m.hotkeyEnabled(); }, [&] { m.setHotkeyEnabled(true); },
         [&] { return v.hotkeyToggle()->isChecked(); }, SettingsKeys::hotkey, true},
        {"keep running",
         [&](int &n) { return QObject::connect(&m, &AppModel::keepRunningInBackgroundChanged, [&n] { ++n; }); },
         [&] { v.keepRunningToggle()->click(); }, [&] { return !m.keepRunningInBackground(); },
         [&] { m.setKeepRunningInBackground(true); }, [&] { return v.keepRunningToggle()->isChecked(); },
         SettingsKeys::keepRunning, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int announced = 0;
        const QMetaObject::Connection counting = c.count(announced);
        // The fake sampler keeps its calls from making the model and from earlier cases, so only
        // the growth from here on counts.
        const std::size_t samplerCalls = sampler->calls.size();
        const int hotkeyBefore = hotkeyApplied;
        const int menuBarBefore = menuBarApplied;

        // Setting a picker's index in code emits the same index change as a choice with the mouse,
        // and click() toggles a check box as a press would, so both stand for the user.
        c.byUser();
        EXPECT_TRUE(c.userValueTaken());
        EXPECT_EQ(announced, 1) << "one write for one change by the user";

        c.byModel();
        EXPECT_TRUE(c.controlFollowed());
        // One announcement from the user's change and one from the model's make 2. A third would
        // mean that the control had answered the model with a write of its own.
        EXPECT_EQ(announced, 2) << "the control followed without writing back";
        EXPECT_EQ(stored(c.key), c.storedAfterModel);
        // The connected lambda refers to the local counter, which ends with this pass of the loop,
        // so the connection must go before the signal can fire again.
        QObject::disconnect(counting);

        // The effects ran once per write: as often as the model announced.
        const bool samples = std::string(c.name) == "speed" || std::string(c.name) == "menu bar";
        // Two writes, one by the user and one by the model, give two sampler calls for the speed
        // and for the tray item. The other settings must not touch sampling at all.
        EXPECT_EQ(sampler->calls.size() - samplerCalls, samples ? 2u : 0u) << "one start or stop per write";
        EXPECT_EQ(hotkeyApplied - hotkeyBefore, std::string(c.name) == "shortcut" ? 2 : 0);
        const bool tray = std::string(c.name) == "menu bar" || std::string(c.name) == "menu bar style";
        // Both the tray item's switch and its style redraw the tray item, so those two cases count
        // 2 and the others 0.
        EXPECT_EQ(menuBarApplied - menuBarBefore, tray ? 2 : 0);
    }
}

TEST_F(SettingsViewTest, StylePickerIsOffWithTheTrayItemAndTheWarningShowsExactlyWhileTheShortcutIsTaken)
{
    AppModel &m = makeModel();
    auto view = makeView();
    // The style is set while the tray item is on, so the checks below show that it survives
    // switching the item off and on again.
    m.setMenuBarStyle(MenuBarStyle::cpuMemory);
    m.setMenuBarEnabled(false);
    EXPECT_FALSE(view->menuBarStylePicker()->isEnabled());
    EXPECT_EQ(view->menuBarStylePicker()->currentText(), "CPU and memory");
    view->menuBarToggle()->click();
    EXPECT_TRUE(view->menuBarStylePicker()->isEnabled());
    EXPECT_EQ(m.menuBarStyle(), MenuBarStyle::cpuMemory);

    // The warning follows the second value alone: {false, true} still shows it and {true, false}
    // doesn't. The list ends with the state it began with, so the warning is also seen coming back
    // after being hidden.
    const struct {
        bool enabled;
        bool taken;
    } states[] = {{true, true}, {true, false}, {false, false}, {false, true}, {true, true}};
    for (const auto &s : states) {
        m.setHotkeyEnabled(s.enabled);
        // Set after the switch, so the state checked is the one in the table whatever the switch
        // itself may do to it.
        m.setHotkeyTaken(s.taken);
        EXPECT_EQ(!view->hotkeyWarning()->isHidden(), s.taken) << s.enabled << s.taken;
        EXPECT_EQ(view->hotkeyToggle()->isChecked(), s.enabled);
    }
}

TEST_F(SettingsViewTest, LoginToggleShowsTheStatusAfterEachChangeAndTheErrorUntilASuccess)
{
    makeModel();
    // Set before the form is made, because the form takes its first status at that moment.
    login->status = true;
    auto view = makeView();
    QCheckBox *toggle = view->openAtLoginToggle();
    EXPECT_TRUE(view->openAtLogin()) << "read when made";
    EXPECT_TRUE(toggle->isChecked());

    // The steps build on each other, since a click asks for the opposite of what the toggle shows.
    // On leads to unregister and off; the refused register leaves it off; the next register turns
    // it on; the failed unregister leaves it on; the last unregister succeeds but reads on.
    const struct {
        const char *step;
        FakeLogin::Answer answer;
        const char *call;
        // What isEnabled() reports after the call, which can differ from what the click asked for.
        bool shownOn;
        std::optional<QString> error;
    } steps[] = {
        {"unregistered", {std::nullopt, false}, "unregister", false, std::nullopt},
        {"refused",
         {QString("Couldn't write /x/autostart/c.desktop: No space"), std::nullopt},
         "register",
         false,
         QString("Couldn't write /x/autostart/c.desktop: No space")},
        {"a later success clears the line", {std::nullopt, true}, "register", true, std::nullopt},
        {"a failure shows the status that stays",
         {QString("Couldn't remove it"), std::nullopt},
         "unregister",
         true,
         QString("Couldn't remove it")},
        {"done, but the entry still reads on", {std::nullopt, true}, "unregister", true, std::nullopt},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        login->answers.push_back(s.answer);
        // Cleared before each click, so the comparison below proves that exactly one call was
        // made, and which.
        login->calls.clear();
        toggle->click();
        EXPECT_EQ(login->calls, std::vector<std::string>{s.call});
        EXPECT_EQ(view->openAtLogin(), s.shownOn);
        EXPECT_EQ(toggle->isChecked(), s.shownOn);
        EXPECT_EQ(view->loginError(), s.error);
        EXPECT_EQ(!view->loginErrorLine()->isHidden(), s.error.has_value());
        // The text must be emptied as well as hidden, or an old error would stay in the line after
        // a success.
        EXPECT_EQ(view->loginErrorLine()->text(), s.error.value_or(QString()));
    }

    // Registered, yet the status reads off (switched off elsewhere): the toggle shows off and no line.
    login->status = false;
    login->answers.push_back({std::nullopt, std::nullopt});
    // The last step left the toggle on, and nothing has made the form read the new status yet. So
    // this click still asks to unregister, although the status is already off.
    toggle->click();
    EXPECT_EQ(login->calls.back(), "unregister");
    login->answers.push_back({std::nullopt, std::nullopt});
    // The check box turns itself on when clicked and the call succeeds, but the status stays off.
    // The form has to set the box back, and since nothing failed it shows no error.
    toggle->click();
    EXPECT_EQ(login->calls.back(), "register");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(view->loginError());
    EXPECT_TRUE(view->loginErrorLine()->isHidden());
}

TEST_F(SettingsViewTest, LoginStatusIsReadAgainWhenShownAndOnFocusChangesLeavingTheErrorLine)
{
    makeModel();
    auto view = makeView();
    // Refused while the form isn't shown yet, to have an error line in place before the status is
    // read again.
    login->answers.push_back({QString("Corvint can open at login only when it is installed."), std::nullopt});
    view->openAtLoginToggle()->click();
    ASSERT_TRUE(view->loginError());

    // Switched on elsewhere, seen when the form comes into view.
    login->status = true;
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
    EXPECT_TRUE(view->openAtLoginToggle()->isChecked());

    // And off again, seen when another window takes the focus.
    login->status = false;
    // A window of its own without a parent, so activating it takes the focus away from the form's
    // window.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, test::patienceMs));
    // Waited for, because the focus change reaches the form through the event loop.
    EXPECT_TRUE(waitUntil([&] { return !view->openAtLoginToggle()->isChecked(); }));
    EXPECT_FALSE(view->openAtLogin());
    EXPECT_EQ(view->loginError(), QString("Corvint can open at login only when it is installed."));
    EXPECT_FALSE(view->loginErrorLine()->isHidden());
    // The one call is the click's. Setting the toggle from a status that was read must not count
    // as a click, or the form would register or unregister by itself.
    EXPECT_TRUE(login->calls.size() == 1) << "a re-read registers nothing";
}

TEST_F(SettingsViewTest, AnAnchorScrollsItsSectionToTheTopOneTurnLaterAndIsCleared)
{
    makeModel();
    // Installed before the form is made, so that the form has a section for the anchor to find.
    useTallUpdateSection();
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
    QWidget *section = view->section(SettingsAnchor::softwareUpdate);
    ASSERT_TRUE(section);
    // The section must start below the top, otherwise the 0 at the end would prove nothing.
    EXPECT_GT(topInViewport(*view, section), 0);

    SettingsScroll::shared().setTarget(SettingsAnchor::softwareUpdate);
    EXPECT_EQ(SettingsScroll::shared().target(), SettingsAnchor::softwareUpdate) << "not inside the announcement";
    // No event has been handled since the target was set, so the form must still be where it was.
    EXPECT_GT(topInViewport(*view, section), 0);
    // The target can be cleared while the scroll is still moving, which is why the end of the
    // animation is waited for separately before the position is checked.
    EXPECT_TRUE(waitUntil([] { return !SettingsScroll::shared().target(); }));
    // The scroll springs: it may pass the place before it comes to rest there.
    EXPECT_TRUE(waitUntil([&] { return !test::animationsRunning(*view); }));
    EXPECT_EQ(topInViewport(*view, section), 0);

    // No anchor leaves the form where it is.
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    const int scrolled = bar->value();
    SettingsScroll::shared().setTarget(std::nullopt);
    // Nothing happens that could be waited for, so a short fixed wait gives a wrong scroll the
    // time to start.
    QTest::qWait(50);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(SettingsViewTest, EveryFormFollowsTheRequestAndOneMadeWhileItIsPendingScrollsAtOnce)
{
    makeModel();
    useTallUpdateSection();
    auto first = makeView();
    first->show();
    auto second = makeView();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get(), test::patienceMs));

    SettingsScroll::shared().setTarget(SettingsAnchor::softwareUpdate);
    // Made with no event loop turn since the request, so the target is still pending when this
    // form comes up. Any wait between the two would let the earlier forms clear it first.
    auto late = makeView();
    late->show();
    // Each form is checked for its own position: the first to act must not clear the target in a
    // way that leaves the others unscrolled.
    for (SettingsView *view : {first.get(), second.get(), late.get()})
        EXPECT_TRUE(waitUntil([&] { return topInViewport(*view, view->section(SettingsAnchor::softwareUpdate)) == 0; }))
            << "form " << view;
    EXPECT_FALSE(SettingsScroll::shared().target());
}

TEST_F(SettingsViewTest, AnAnchorWithoutItsSectionScrollsNothingAndIsCleared)
{
    makeModel();
    auto view = makeView();
    // Lower than the form's content, so the scroll bar has a range and staying at 0 means that
    // nothing scrolled.
    view->resize(560, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
    ASSERT_FALSE(view->section(SettingsAnchor::softwareUpdate));
    ASSERT_GT(view->scrollArea()->verticalScrollBar()->maximum(), 0) << "a form that could scroll";

    SettingsScroll::shared().setTarget(SettingsAnchor::softwareUpdate);
    // Cleared even though no section matches; a target left behind would scroll some later form
    // that does have the section.
    EXPECT_TRUE(waitUntil([] { return !SettingsScroll::shared().target(); }));
    QTest::qWait(50);
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsViewTest, SettingsPageHostsTheFormWithoutActionsAndIsTheAppsPageForSettings)
{
    AppModel &m = makeModel();
    SettingsPage page(m, login);
    EXPECT_EQ(page.page(), Page::settings);
    EXPECT_TRUE(page.toolbarActions().empty());
    auto *view = qobject_cast<SettingsView *>(page.view());
    ASSERT_TRUE(view);
    EXPECT_EQ(page.view(), view) << "made once";
    EXPECT_EQ(&view->model(), &m);
    // The form has nothing to search, so the page must take both calls without harm, and the start
    // page must still be the default one afterwards.
    page.searchChanged("chrome");
    page.pageDidAppear();
    EXPECT_EQ(m.startPage(), Page::processes);

    const PageContainer::PageFactory pages = CorvintAppDelegate::standardPages(m);
    // The page made by the factory is a temporary that lives until the end of the statement, long
    // enough for the cast to be tested.
    EXPECT_TRUE(dynamic_cast<SettingsPage *>(pages(Page::settings).get()));
    EXPECT_TRUE(dynamic_cast<ServicesPage *>(pages(Page::services).get()));
}

} // namespace
