#include "platform/X11GlobalShortcut.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace corvint;

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("/usr/bin/xdotool"), arguments) == 0;
}

// The presses a shortcut reports.
struct Presses {
    explicit Presses(GlobalShortcut &shortcut)
    {
        QObject::connect(&shortcut, &GlobalShortcut::pressed, [this](std::uint32_t time) { times.push_back(time); });
    }
    // Serves the event loop until `count` presses came, or the test's patience runs out.
    bool waitFor(std::size_t count)
    {
        return test::waitUntil([&] { return times.size() >= count; });
    }
    std::vector<std::uint32_t> times;
};

// Another X client holding Control-Shift-Escape, the way a second application would.
class Competitor {
public:
    Competitor()
    {
        connection = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0xff1b);
        code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~Competitor() { xcb_disconnect(connection); }

    // True when the server accepted the grab.
    bool grab()
    {
        const auto cookie = xcb_grab_key_checked(connection, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, code,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t *error = xcb_request_check(connection, cookie);
        const bool ok = error == nullptr;
        std::free(error);
        return ok;
    }
    void ungrab()
    {
        xcb_ungrab_key(connection, code, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        // A round trip, so the server has taken the ungrab before anyone grabs again.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_connection_t *connection;
    xcb_window_t root;
    xcb_keycode_t code;
};

class X11GlobalShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        test::ensureCoreApplication();
    }
};

TEST_F(X11GlobalShortcutTest, PressesArriveWhateverTheLockKeys)
{
    X11GlobalShortcut shortcut;
    ASSERT_TRUE(shortcut.isConnected());
    ASSERT_EQ(shortcut.grab(), GlobalShortcut::Grab::registered);
    EXPECT_EQ(shortcut.grab(), GlobalShortcut::Grab::registered) << "a second grab while registered";
    EXPECT_EQ(shortcut.grabMasks().size(), 4u);
    Presses spy(shortcut);

    const struct {
        const char *locks;
    } cases[] = {{""}, {"Caps_Lock"}, {"Num_Lock"}, {"Caps_Lock Num_Lock"}};
    std::size_t expected = 0;
    for (const auto &c : cases) {
        const QStringList locks = QString::fromLatin1(c.locks).split(' ', Qt::SkipEmptyParts);
        for (const QString &lock : locks)
            ASSERT_TRUE(xdotool({"key", lock}));
        ASSERT_TRUE(xdotool({"key", "ctrl+shift+Escape"}));
        ++expected;
        EXPECT_TRUE(spy.waitFor(expected)) << "locks: " << c.locks;
        for (const QString &lock : locks)
            ASSERT_TRUE(xdotool({"key", lock})); // back off again
    }
    ASSERT_FALSE(spy.times.empty());
    EXPECT_GT(spy.times.front(), 0u) << "the press carries its server time";

    // Escape alone, or with Control only, is not the combination. The server hands the keys over in order: once the
    // combination pressed after them has come, a press they made would have come before it.
    ASSERT_TRUE(xdotool({"key", "ctrl+Escape", "Escape", "ctrl+shift+Escape"}));
    ASSERT_TRUE(spy.waitFor(expected + 1));
    EXPECT_EQ(spy.times.size(), expected + 1);
}

TEST_F(X11GlobalShortcutTest, UngrabbedShortcutIsInertAndFreeForOthers)
{
    X11GlobalShortcut shortcut;
    ASSERT_EQ(shortcut.grab(), GlobalShortcut::Grab::registered);
    shortcut.ungrab();
    EXPECT_FALSE(shortcut.isGrabbed());
    Presses spy(shortcut);

    Competitor other;
    EXPECT_TRUE(other.grab()) << "the combination was given back";
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+Escape"}));
    // Taken back, the combination's next press comes to it, after any the press above would have made.
    other.ungrab();
    ASSERT_EQ(shortcut.grab(), GlobalShortcut::Grab::registered);
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+Escape"}));
    ASSERT_TRUE(spy.waitFor(1));
    EXPECT_EQ(spy.times.size(), 1u) << "nothing came while it was ungrabbed";
}

TEST_F(X11GlobalShortcutTest, CombinationHeldByAnotherClientIsTakenUntilReleased)
{
    Competitor other;
    ASSERT_TRUE(other.grab());

    X11GlobalShortcut shortcut;
    EXPECT_EQ(shortcut.grab(), GlobalShortcut::Grab::taken);
    EXPECT_FALSE(shortcut.isGrabbed());
    // Our refused attempt must not have disturbed the other client's grab: it still gets the key.
    EXPECT_FALSE(Competitor().grab());

    other.ungrab();
    EXPECT_EQ(shortcut.grab(), GlobalShortcut::Grab::registered) << "trying again succeeds once it is free";
}

TEST_F(X11GlobalShortcutTest, NoDisplayIsUnavailable)
{
    X11GlobalShortcut shortcut(":4711");
    EXPECT_FALSE(shortcut.isConnected());
    EXPECT_EQ(shortcut.grab(), GlobalShortcut::Grab::unavailable);
    EXPECT_FALSE(shortcut.activate(1, 0));
}

} // namespace
