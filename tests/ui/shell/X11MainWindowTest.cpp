// The real main window on the test display (Xvfb with openbox): windows of the test cover it and go, and meanwhile
// the model samples as for a minimised window.
#include "platform/X11WindowOcclusion.h"
#include "support/ModelFixture.h"
#include "support/StubPage.h"
#include "support/XAtom.h"
#include "ui/shell/MainWindowController.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using namespace corvint;
using corvint::test::FakeSampler;
using State = AppModel::WindowState;
using Detail = SamplerControl::Detail;

namespace {

// A screen-sized window of another X client. Override-redirect, the server puts it on top as soon as it is mapped;
// managed and "above", the window manager keeps it over every normal window, ours too when ours comes up later.
class Cover {
public:
    explicit Cover(bool managed)
    {
        m_c = xcb_connect(nullptr, nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const std::uint32_t values[] = {screen->black_pixel, managed ? 0u : 1u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (managed) {
            const xcb_atom_t state = atom("_NET_WM_STATE");
            const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, state, XCB_ATOM_ATOM, 32, 1, &above);
        }
    }
    ~Cover() { xcb_disconnect(m_c); }

    void show()
    {
        xcb_map_window(m_c, m_window);
        sync();
    }
    void hide()
    {
        xcb_unmap_window(m_c, m_window);
        sync();
    }
    bool isViewable()
    {
        auto *reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, m_window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_atom_t atom(const char *name) { return test::internAtom(m_c, name); }

    xcb_connection_t *m_c;
    xcb_window_t m_window = 0;
};

class X11MainWindowTest : public corvint::test::ModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
    }

    bool becomes(State state)
    {
        return QTest::qWaitFor([&] { return model->windowState() == state; }, test::patienceMs);
    }
};

} // namespace

TEST_F(X11MainWindowTest, CoveredByOtherWindowsSamplesAsMinimizedUntilUncovered)
{
    makeModel();
    X11WindowOcclusion occlusion;
    ASSERT_TRUE(occlusion.isConnected());
    MainWindowController::Options options;
    options.pages = [](Page page) { return std::make_unique<corvint::test::StubPage>(page); };
    options.occlusion = &occlusion;
    MainWindowController c(*model, std::move(options));
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window(), test::patienceMs));
    EXPECT_EQ(model->windowState(), State::visible);

    // Twice: hidden by the shortcut and shown again, the window is a new native one, followed all the same.
    Cover cover(false);
    for (int round = 0; round < 2; ++round) {
        cover.show();
        EXPECT_TRUE(becomes(State::minimized)) << "round " << round;
        EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::system));
        cover.hide();
        EXPECT_TRUE(becomes(State::visible)) << "round " << round;
        EXPECT_EQ(sampler->calls.back(), FakeSampler::started(1, Detail::full));

        c.orderOut();
        model->setWindowState(State::hidden);
        c.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window(), test::patienceMs));
    }

    // Brought up under a window kept above all others: covered from the start.
    c.orderOut();
    model->setWindowState(State::hidden);
    Cover above(true);
    above.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return above.isViewable(); }, test::patienceMs));
    c.present();
    EXPECT_TRUE(becomes(State::minimized));
    above.hide();
    EXPECT_TRUE(becomes(State::visible));
}
