// The tray item in a real XEmbed tray (trayer) on the test's X display: the icon docks, the panel opens at it and
// closes by every way out, and the icon comes back when the tray host is restarted. Saves pictures of the tray and
// the panel for a person to look at.
#include "support/ModelFixture.h"

#include "ui/kit/Appearance.h"
#include "ui/tray/MenuBarController.h"
#include "ui/tray/MenuPanel.h"
#include "ui/tray/MenuPanelView.h"
#include "ui/tray/MenuRow.h"
#include "ui/tray/SystemTrayIcon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

using namespace corvint;
using namespace corvint::test;
using Detail = SamplerControl::Detail;

namespace {

// Returns as soon as the condition holds and tests it before the deadline, so a condition already
// true passes even with no time left. False means that the time ran out.
bool waitFor(const std::function<bool()> &condition, int ms = patienceMs)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The icon and the panel live in this process, so their events must be handled here while
        // waiting; sleeping alone would leave the clicks undelivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The condition never holds, so this handles events for the whole time; the false that comes back
// is expected and dropped.
void settleFor(int ms)
{
    waitFor([] { return false; }, ms);
}

// Blocks until xdotool has exited. The input it made is seen by the widgets at the next
// processEvents, so callers wait or settle afterwards. A failed ASSERT leaves this helper, not the
// test that called it.
void xdotool(const QStringList &arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

// The pause between move and click lets the window under the pointer notice it before the button
// goes down.
void clickAt(QPoint point)
{
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    settleFor(100);
    xdotool({"click", "1"});
    settleFor(100);
}

void saveScreen(const QRect &rect, const QString &name)
{
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Grabs from the screen and not from a widget, because the tray's window belongs to another
    // process.
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name));
}

class X11TrayTest : public ModelFixture {
protected:
    // A display or tray host that isn't there skips the test instead of failing it.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        if (!QFile::exists(QStringLiteral("/usr/bin/trayer")))
            GTEST_SKIP() << "needs trayer (scripts/deps.sh)";
    }

    void TearDown() override
    {
        // The model holds a plain pointer to the controller, so it is cleared before the
        // controller goes. The model is null when the test was skipped or stopped before make().
        if (model)
            model->setTrayItem(nullptr);
        controller.reset();
        stopTray();
    }

    void startTray(const QString &edge)
    {
        tray.start(QStringLiteral("/usr/bin/trayer"),
                   {"--edge", edge, "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType",
                    "true", "--transparent", "false"});
        ASSERT_TRUE(tray.waitForStarted());
        // A started process doesn't own the tray selection yet, so wait until Qt sees a tray.
        ASSERT_TRUE(waitFor(&SystemTrayIcon::isAvailable)) << "trayer took no tray selection";
    }

    // May be called when the tray is already down, as TearDown does after a test that stopped it.
    // Asks politely first and kills after five seconds.
    void stopTray()
    {
        if (tray.state() == QProcess::NotRunning)
            return;
        tray.terminate();
        if (!tray.waitForFinished(5000)) {
            tray.kill();
            tray.waitForFinished(5000);
        }
    }

    // Both tests start the tray first, so that the icon has somewhere to dock when apply() runs.
    MenuBarController &make()
    {
        AppModel &m = makeModel();
        controller = std::make_unique<MenuBarController>(m);
        m.setTrayItem(controller.get());
        controller->apply();
        m.applySampling();
        return *controller;
    }

    // The icon's place once it is docked: inside the tray's window, which sits at one edge of the screen.
    QRect docked()
    {
        QRect place;
        waitFor([&] {
            place = controller->item() ? controller->item()->geometry() : QRect();
            // A place at the very corner of the screen counts as not docked yet. If the wait runs
            // out, the last place read is returned and the caller has to check it.
            return place.isValid() && !place.isEmpty() && place.topLeft() != QPoint(0, 0);
        });
        return place;
    }

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    QProcess tray;
    std::unique_ptr<MenuBarController> controller;
};

} // namespace

TEST_F(X11TrayTest, clicksOpenThePanelBelowTheIconAndEveryWayOutClosesIt)
{
    startTray(QStringLiteral("top"));
    MenuBarController &c = make();
    ASSERT_TRUE(c.isShowing());
    const QRect icon = docked();
    ASSERT_TRUE(icon.isValid()) << "the icon docked in the tray";
    // The tray is 24 px high at the top edge, so an icon inside it starts above 30.
    EXPECT_LT(icon.top(), 30);
    settleFor(300);
    saveScreen(QRect(screen().right() - 240, 0, 240, 40), QStringLiteral("tray-area-x11.png"));

    // A click opens the panel under the icon, inside the screen.
    clickAt(icon.center());
    ASSERT_TRUE(waitFor([&] { return c.panel() && c.panel()->isVisible(); })) << "the panel opened";
    const QRect panel = c.panel()->frameGeometry();
    // The gap below the icon is given a range, 5 to 13 px, not one exact value.
    EXPECT_GE(panel.top(), icon.bottom() + 5);
    EXPECT_LE(panel.top(), icon.bottom() + 13);
    EXPECT_TRUE(QRect(screen()).contains(panel));
    EXPECT_LE(panel.right(), screen().right() - 7);
    // The open panel needs full detail from the sampler; each way of closing it must bring back
    // the system detail, which is checked after each.
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::full));
    settleFor(400);
    saveScreen(panel.adjusted(-4, -4, 4, 4), QStringLiteral("tray-panel-x11-light.png"));

    // A second click on the icon closes it, and it stays closed.
    clickAt(icon.center());
    EXPECT_TRUE(waitFor([&] { return !c.panel()->isVisible(); }));
    // Long enough for a late reopening by the same click to show up.
    settleFor(500);
    EXPECT_FALSE(c.panel()->isVisible()) << "the click that closed it opened nothing";
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::system));

    // Esc closes it. (The model's clock is a manual one: time passes when the test says.)
    clock.advance(std::chrono::seconds(1));
    clickAt(icon.center());
    ASSERT_TRUE(waitFor([&] { return c.panel()->isVisible(); }));
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !c.panel()->isVisible(); })) << "Esc";
    EXPECT_FALSE(model->menuPanelOpen());
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::system));

    // So does a click on another window.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    // Far to the left and below the tray, away from the panel at the right, so that the click
    // meant for this window doesn't land on the panel.
    other.setGeometry(100, 300, 300, 200);
    other.show();
    ASSERT_TRUE(waitFor([&] { return other.isVisible(); }));
    settleFor(400);
    clock.advance(std::chrono::seconds(1));
    clickAt(icon.center());
    ASSERT_TRUE(waitFor([&] { return c.panel()->isVisible(); }));
    clickAt(other.geometry().center());
    EXPECT_TRUE(waitFor([&] { return !c.panel()->isVisible(); })) << "a click elsewhere";
    EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::system));

    // "Open Corvint" closes the panel and brings the main window up, active.
    QWidget main;
    main.setWindowTitle(QStringLiteral("Processes"));
    // Stands in for the application's own handler and refers to a local window, so it is valid
    // only within this test.
    c.openMain = [&] {
        main.show();
        main.raise();
        main.activateWindow();
    };
    settleFor(400);
    clock.advance(std::chrono::seconds(1));
    clickAt(icon.center());
    ASSERT_TRUE(waitFor([&] { return c.panel()->isVisible(); }));
    settleFor(300);
    MenuRow *open = c.panelView()->openRow();
    // xdotool takes screen coordinates, so the row's centre is mapped from its own.
    clickAt(open->mapToGlobal(open->rect().center()));
    // Both are awaited together, as the panel may close before or after the window manager
    // activates the main window.
    EXPECT_TRUE(waitFor([&] { return !c.panel()->isVisible() && main.isActiveWindow(); })) << "main window in front";

    // The tray host stopped and started again: the icon comes back.
    stopTray();
    // The selection is released a moment after the process ends; checking too early would still
    // find a tray.
    ASSERT_TRUE(waitFor([] { return !SystemTrayIcon::isAvailable(); }));
    c.checkTray();
    EXPECT_FALSE(c.isShowing());
    startTray(QStringLiteral("top"));
    // Called by hand after the restart too, so that the test decides when the controller looks for
    // the tray.
    c.checkTray();
    EXPECT_TRUE(c.isShowing());
    EXPECT_TRUE(docked().isValid()) << "docked again";
}

TEST_F(X11TrayTest, withTheTrayAtTheBottomThePanelOpensAboveTheIcon)
{
    startTray(QStringLiteral("bottom"));
    MenuBarController &c = make();
    const QRect icon = docked();
    ASSERT_TRUE(icon.isValid());
    EXPECT_GT(icon.top(), screen().height() / 2);
    settleFor(300);
    // Set before the click, so that the panel is dark from its first paint. The setting is shared
    // by the whole process and is therefore taken back at the end.
    Appearance::shared().setOverride(true);
    clickAt(icon.center());
    ASSERT_TRUE(waitFor([&] { return c.panel() && c.panel()->isVisible(); }));
    const QRect panel = c.panel()->frameGeometry();
    EXPECT_LE(panel.bottom(), icon.top() - 5);
    EXPECT_TRUE(QRect(screen()).contains(panel));
    settleFor(400);
    saveScreen(panel.adjusted(-4, -4, 4, 4), QStringLiteral("tray-panel-x11-dark.png"));
    // 41 rows starting 40 above the last one reach exactly to the bottom edge, since QRect's
    // bottom() is the last row inside.
    saveScreen(QRect(screen().right() - 240, screen().bottom() - 40, 240, 41),
               QStringLiteral("tray-area-x11-dark.png"));
    Appearance::shared().setOverride(std::nullopt);
}
