// The settings window on the test's X display (Xvfb with a window manager) when "Always on top" is turned on while
// it is in front: the main window goes above other windows, and the settings window stays above the main window.
#include "support/ModelFixture.h"
#include "support/Patience.h"
#include "support/StubPage.h"
#include "support/XAtom.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/MainWindowController.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

using namespace corvint;

namespace {

// The client windows as the window manager stacks them, lowest first.
std::vector<xcb_window_t> stacking()
{
    std::vector<xcb_window_t> windows;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t list = test::internAtom(c, "_NET_CLIENT_LIST_STACKING");
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (reply) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        windows.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
    }
    xcb_disconnect(c);
    return windows;
}

// Whether the window manager keeps the window above others.
bool keptAbove(const QWidget *window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t state = test::internAtom(c, "_NET_WM_STATE");
        const xcb_atom_t aboveAtom = test::internAtom(c, "_NET_WM_STATE_ABOVE");
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), state, XCB_ATOM_ATOM, 0, 64),
            nullptr);
        if (reply) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            found = std::find(atoms, atoms + xcb_get_property_value_length(reply) / 4, aboveAtom) !=
                    atoms + xcb_get_property_value_length(reply) / 4;
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return found;
}

// Whether the first window is stacked above the second.
bool above(const QWidget *upper, const QWidget *lower)
{
    const std::vector<xcb_window_t> order = stacking();
    const auto u = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(upper->winId()));
    const auto l = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(lower->winId()));
    return u != order.end() && l != order.end() && u > l;
}

class X11SettingsAlwaysOnTopTest : public test::ModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
    }
    void TearDown() override { SettingsWindow::shared().discard(); }
};

} // namespace

TEST_F(X11SettingsAlwaysOnTopTest, TurnedOnFromTheSettingsItKeepsTheSettingsInFront)
{
    makeModel();
    MainWindowController::Options options;
    options.pages = [](Page page) { return std::make_unique<test::StubPage>(page); };
    MainWindowController main(*model, std::move(options));
    main.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.window(), test::patienceMs));
    SettingsWindow::shared().show(*model, std::nullopt, true);
    QWidget *settings = SettingsWindow::shared().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings, test::patienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return above(settings, main.window()); }, test::patienceMs));

    // Both windows are kept above once the window manager has taken in the change, the main one first.
    model->setAlwaysOnTop(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keptAbove(main.window()) && keptAbove(settings); }, test::patienceMs));
    EXPECT_TRUE(above(settings, main.window()));
    EXPECT_TRUE(settings->isActiveWindow());
    EXPECT_TRUE(main.window()->windowFlags() & Qt::WindowStaysOnTopHint);

    model->setAlwaysOnTop(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keptAbove(main.window()) && !keptAbove(settings); }, test::patienceMs));
    EXPECT_TRUE(above(settings, main.window()));
    EXPECT_FALSE(settings->windowFlags() & Qt::WindowStaysOnTopHint);
}
