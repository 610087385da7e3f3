// The real pages and the settings window, built in one appearance and then switched to the other while they exist,
// as a desktop does when its colour scheme changes: every label and button must still read against what is drawn
// behind it.
#include "support/Contrast.h"
#include "support/ModelFixture.h"
#include "support/StubPage.h"
#include "support/UpdatesFakes.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/ControlStyle.h"
#include "ui/settings/SettingsScroll.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SoftwareUpdateSection.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageToolbar.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace corvint;
using namespace corvint::test;

namespace {

constexpr double kText = 4.5;
// A symbol that carries meaning without words, against what surrounds it.
constexpr double kSymbol = 3;

// Memory grows with the pid so that rows differ: pid 10 gets 500 MB and pid 11 gets 550 MB.
ProcSample process(std::int32_t pid, const QString &name, double cpu)
{
    ProcSample p(pid, 1, 1000, "me", name, "/usr/bin/" + name, pid, 1.7e9, false, true, true);
    p.cpu = cpu;
    p.memory = 50'000'000ull * static_cast<std::uint64_t>(pid);
    return p;
}

// Runs the real windows under the application's own style and starts each test in the light
// appearance. Style, palette, settings window and appearance are shared by the whole process, so
// what a test changes in them is undone afterwards.
class LiveAppearanceTest : public ModelFixture {
protected:
    void SetUp() override
    {
        // The name is kept, not the pointer, because setStyle deletes the style it replaces.
        // TearDown creates a new one from this name.
        m_style = QApplication::style()->name();
        // The application's own style, as the running program has it.
        QApplication::setStyle(new ControlStyle);
        QApplication::setPalette(Appearance::standardPalette(false));
    }
    void TearDown() override
    {
        // The main window goes first, while the model it was built on still exists; the base
        // fixture is torn down only after this.
        controller.reset();
        SettingsWindow::shared().discard();
        // The factory captures a pointer to an updater that is local to a test, so it must not be
        // left for later tests to call.
        SettingsView::setUpdateSection({});
        SettingsScroll::shared().setTarget(std::nullopt);
        Appearance::shared().setDesktopPreference(std::nullopt);
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setPalette(Appearance::standardPalette(false));
    }

    // Several passes, because handling a palette or style change can post further events, such as
    // layouts and repaints.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Held by the fixture and not by the test body, so it is destroyed in TearDown even when an
    // assertion ends a test early.
    std::unique_ptr<MainWindowController> controller;

private:
    QString m_style;
};

// Measures every text found in the window against the background drawn behind it. An empty result
// is a failure as well, since the loop would otherwise pass without having checked anything.
void expectReadable(QWidget *window, const std::string &where)
{
    const std::vector<TextReading> readings = readTexts(window);
    EXPECT_FALSE(readings.empty()) << where;
    for (const TextReading &reading : readings)
        EXPECT_GE(reading.ratio, kText) << where << ": " << reading;
}

} // namespace

TEST_F(LiveAppearanceTest, everyLabelAndButtonReadsAfterTheDesktopSwitchesItsColourScheme)
{
    AppModel &m = makeModel();
    FakeUpdater updater;
    UpdatesModel *updates = updater.model.get();
    // The new section gets the given parent, which by Qt's rules owns and deletes it.
    SettingsView::setUpdateSection([updates](QWidget *parent) {
        return new SoftwareUpdateSection(*updates, QStringLiteral("0.1.0"), QStringLiteral("57"), parent);
    });
    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(m);
    controller = std::make_unique<MainWindowController>(m, std::move(options));
    QWidget *window = controller->window();
    window->show();
    SystemStats system;
    system.memory.total = 8'000'000'000;
    // Two processes are delivered so that the pages have rows of text to measure, not just
    // headings.
    sampler->deliver(Snapshot(1000, 1.0, {process(10, "editor", 0.3), process(11, "player", 0.1)}, {}, system));
    SettingsWindow::shared().show(m, std::nullopt, false);
    QWidget *settings = SettingsWindow::shared().window();
    ASSERT_TRUE(settings);
    settle();

    // How the application learns of the switch: the desktop's settings portal, or a platform theme that hands over
    // a new palette.
    const struct {
        const char *how;
        std::function<void(bool dark)> switchTo;
    } routes[] = {
        {"the colour-scheme setting", [](bool dark) { Appearance::shared().setDesktopPreference(dark); }},
        {"the platform's palette", [](bool dark) { QApplication::setPalette(Appearance::standardPalette(dark)); }},
    };
    const Page pages[] = {Page::processes, Page::performance, Page::appHistory, Page::startup,
                          Page::details,   Page::services,    Page::settings};
    for (const auto &route : routes) {
        // Each route starts in light, so going dark first makes both steps real switches.
        for (const bool dark : {true, false}) {
            route.switchTo(dark);
            settle();
            // Stops here if the route had no effect; the readings below would otherwise be
            // reported under the wrong appearance.
            ASSERT_EQ(Appearance::shared().isDark(), dark) << route.how;
            const std::string where = std::string(route.how) + (dark ? ", dark" : ", light");
            // From the second round on, each page has already been shown in the other appearance,
            // so colours it kept from then would turn up here.
            for (const Page page : pages) {
                m.show(page);
                settle();
                expectReadable(window, where + ", " + rawValue(page).toStdString());
            }
            expectReadable(settings, where + ", the settings window");
        }
        // Clears the first route's preference so that the second is tested by the palette alone.
        Appearance::shared().setDesktopPreference(std::nullopt);
        QApplication::setPalette(Appearance::standardPalette(false));
        settle();
    }
}

TEST_F(LiveAppearanceTest, theSearchFieldsClearButtonShowsInBothAppearances)
{
    AppModel &m = makeModel();
    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(m);
    controller = std::make_unique<MainWindowController>(m, std::move(options));
    QWidget *window = controller->window();
    window->show();
    QLineEdit *field = controller->searchField();
    ASSERT_TRUE(field);
    field->setFocus();
    // The clear button appears only once the field holds text.
    QTest::keyClicks(field, "ed");
    for (const bool dark : {true, false}) {
        Appearance::shared().setDesktopPreference(dark);
        settle();
        QToolButton *clear = nullptr;
        // The field may hold hidden buttons as well, so only a visible one is taken.
        for (QToolButton *button : field->findChildren<QToolButton *>())
            if (button->isVisible())
                clear = button;
        ASSERT_TRUE(clear) << "a clear button while the field holds text";
        // It fades in.
        QTest::qWait(400);
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Most of the field is plain background, so its commonest colour is taken as what the
        // symbol stands against.
        const QColor background = commonest(picture, shownArea(field, window));
        // The strongest contrast within the button is used because the symbol covers few pixels
        // and its smoothed edges are fainter than its strokes.
        EXPECT_GE(strongestContrast(picture, shownArea(clear, window), background), kSymbol)
            << (dark ? "dark" : "light") << " on " << background.name().toStdString();
    }
}

TEST_F(LiveAppearanceTest, anActionThatIsOnReadsInGreenInBothAppearances)
{
    AppModel &m = makeModel();
    MainWindowController::Options options;
    // Stub pages keep the toolbar down to one known action, offered on the processes page. Both of
    // its conditions answer true, so the button must come out checked.
    options.pages = [](Page page) {
        auto stub = std::make_unique<StubPage>(page);
        if (page == Page::processes)
            stub->actions = {ToolbarAction{
                "efficiency", "Efficiency Mode", "leaf", "tip", [] { return true; }, [] { return true; }, {}, [] {}}};
        return stub;
    };
    controller = std::make_unique<MainWindowController>(m, std::move(options));
    QWidget *window = controller->window();
    window->show();
    controller->pageToolbar().validate();
    QToolButton *button = controller->pageToolbar().actionButton("efficiency");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isChecked());
    // Going back to dark at the end also checks a switch into dark on a button that has already
    // been drawn in both.
    for (const bool dark : {true, false, true}) {
        Appearance::shared().setDesktopPreference(dark);
        settle();
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto reading = readText(button, window, picture);
        ASSERT_TRUE(reading);
        EXPECT_GE(reading->ratio, kText) << (dark ? "dark: " : "light: ") << *reading;
        // The hue is in degrees, with pure green at 120, so 30 either way is accepted. A grey has
        // no hue and gives -1, which fails the check.
        const int hue = reading->ink.hslHue();
        EXPECT_TRUE(hue >= 90 && hue <= 150) << "green: " << *reading;
    }
}
