// Occlusion of real windows on the test display (Xvfb with openbox, which frames each managed window): a window of
// the test is watched while other windows of the test cover and uncover it.
#include "platform/X11WindowOcclusion.h"

#include "support/EventLoop.h"
#include "support/XAtom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// The test's own X client, making plain windows the way any application would.
class Client {
public:
    ~Client()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Connects on first use, so a test without a display never does.
    void connect()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(m_c))
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }

    xcb_connection_t *raw() const { return m_c; }
    int width() const { return m_screen->width_in_pixels; }
    int height() const { return m_screen->height_in_pixels; }

    // A window at this place and size. A managed one asks the window manager to keep the place (and, above, to keep
    // it over normal windows); an override-redirect one is placed by the server alone, on top when mapped.
    xcb_window_t window(int x, int y, int w, int h, bool managed, bool above = false)
    {
        const xcb_window_t id = xcb_generate_id(m_c);
        const std::uint32_t values[] = {m_screen->black_pixel, managed ? 0u : 1u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, id, m_screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // WM_NORMAL_HINTS: user-specified position and size.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h)};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        if (above) {
            const xcb_atom_t state = atom("_NET_WM_STATE");
            const xcb_atom_t aboveAtom = atom("_NET_WM_STATE_ABOVE");
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, 1, &aboveAtom);
        }
        sync();
        return id;
    }
    void map(xcb_window_t id)
    {
        xcb_map_window(m_c, id);
        sync();
    }
    void unmap(xcb_window_t id)
    {
        xcb_unmap_window(m_c, id);
        // A managed window is withdrawn by also telling the window manager (ICCCM 4.1.4).
        xcb_unmap_notify_event_t event{};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = m_screen->root;
        event.window = id;
        xcb_send_event(m_c, 0, m_screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        sync();
    }
    void destroy(xcb_window_t id)
    {
        xcb_destroy_window(m_c, id);
        sync();
    }
    // Where the server has taken every request so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    // Whether the window is mapped and its ancestors too.
    bool isViewable(xcb_window_t id)
    {
        auto *reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, id), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    xcb_atom_t atom(const char *name) { return test::internAtom(m_c, name); }

    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

class X11WindowOcclusionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        test::ensureCoreApplication();
        client.connect();
        ASSERT_EQ(xcb_connection_has_error(client.raw()), 0);
        watcher = std::make_unique<X11WindowOcclusion>();
        ASSERT_TRUE(occlusion().isConnected());
        QObject::connect(watcher.get(), &WindowOcclusion::changed,
                         [this](bool covered) { reports.push_back(covered); });
        ours = client.window(200, 200, 300, 200, true);
        occlusion().watch(ours);
        client.map(ours);
        ASSERT_TRUE(test::waitUntil([&] { return client.isViewable(ours); }));
    }

    X11WindowOcclusion &occlusion() { return *watcher; }
    // Waits for the answer; a wrong one that settles is reported as such once the time is up.
    bool covered(bool expected)
    {
        return test::waitUntil([&] { return occlusion().isCovered() == expected; });
    }

    std::unique_ptr<X11WindowOcclusion> watcher;
    Client client;
    xcb_window_t ours = 0;
    std::vector<bool> reports;
};

} // namespace

TEST_F(X11WindowOcclusionTest, CoveredOnlyWhileNothingOfItShows)
{
    EXPECT_FALSE(occlusion().isCovered()) << "alone on the screen";

    // Another application's window over all of it and over every normal window, then taken away.
    const xcb_window_t above = client.window(0, 0, client.width(), client.height(), true, true);
    client.map(above);
    EXPECT_TRUE(covered(true)) << "under a managed window";
    client.unmap(above);
    EXPECT_TRUE(covered(false)) << "uncovered";
    EXPECT_EQ(reports, (std::vector<bool>{true, false})) << "each change told once";

    // Windows the server places on top by itself, so their effect is there as soon as the server took them.
    const struct {
        const char *name;
        int x, y, w, h;
        bool covered;
    } cases[] = {
        {"a corner", 0, 0, 260, 260, false},
        {"all but a strip", 0, 0, client.width(), 390, false},
        {"the whole screen", 0, 0, client.width(), client.height(), true},
    };
    for (const auto &c : cases) {
        const xcb_window_t cover = client.window(c.x, c.y, c.w, c.h, false);
        client.map(cover);
        EXPECT_EQ(occlusion().isCovered(), c.covered) << c.name;
        client.destroy(cover);
        EXPECT_FALSE(occlusion().isCovered()) << c.name << ", gone";
    }
}

TEST_F(X11WindowOcclusionTest, UnmappedCountsAsCoveredAndAnotherWindowStartsAfresh)
{
    // Minimised or on another desktop, the window manager unmaps it: nothing of it shows.
    client.unmap(ours);
    EXPECT_TRUE(covered(true));
    client.map(ours);
    EXPECT_TRUE(covered(false)) << "mapped again";

    // Covered, then the watch moves to a new window (the toolkit made a new one): the old one's state is forgotten
    // and its later reports don't count.
    const xcb_window_t cover = client.window(0, 0, client.width(), client.height(), false);
    client.map(cover);
    EXPECT_TRUE(occlusion().isCovered());
    const xcb_window_t next = client.window(200, 200, 300, 200, true);
    occlusion().watch(next);
    EXPECT_FALSE(occlusion().isCovered());
    client.destroy(cover);
    client.destroy(ours);
    EXPECT_FALSE(occlusion().isCovered());

    // The new window mapped under a cover is covered from its first report on.
    const xcb_window_t above = client.window(0, 0, client.width(), client.height(), true, true);
    client.map(above);
    ASSERT_TRUE(test::waitUntil([&] { return client.isViewable(above); }));
    client.map(next);
    EXPECT_TRUE(covered(true));

    // A watched window that is destroyed tells nothing any more.
    client.destroy(next);
    EXPECT_FALSE(occlusion().isCovered());
}
