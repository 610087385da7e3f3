// The real settings window on the test's X display, scrolled to the software-update section, with a controller the
// test drives: pictures of the section idle and with an update ready, in each appearance.
#include "support/EventLoop.h"
#include "support/ModelFixture.h"
#include "support/UpdatesFakes.h"

#include "ui/kit/Appearance.h"
#include "ui/settings/SettingsScroll.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SoftwareUpdateSection.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

class X11SoftwareUpdateTest : public test::ModelFixture {
protected:
    // The window, the section factory and the appearance override are shared by the whole process.
    // They are undone here because a failed ASSERT leaves the test body before its own cleanup,
    // and the next test would inherit them.
    void TearDown() override
    {
        SettingsWindow::shared().discard();
        SettingsView::setUpdateSection({});
        Appearance::shared().setOverride(std::nullopt);
    }
};

} // namespace

TEST_F(X11SoftwareUpdateTest, SectionIdleAndReadyInBothAppearances)
{
    // Decided by the platform plugin Qt really loaded, before a model or a window is made.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X display";
    AppModel &m = makeModel();
    const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(shots));

    for (bool dark : {false, true}) {
        Appearance::shared().setOverride(dark);
        // The factory below captures a bare pointer into this pass's updater, so each pass needs
        // its own factory as well as its own updater.
        test::FakeUpdater updater;
        UpdatesModel *model = updater.model.get();
        SettingsView::setUpdateSection([model](QWidget *parent) {
            return new SoftwareUpdateSection(*model, QStringLiteral("0.1.0"), QStringLiteral("57"), parent);
        });
        SettingsWindow::shared().show(m, SettingsAnchor::softwareUpdate, true);
        QWidget *window = SettingsWindow::shared().window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::patienceMs));
        auto *section = qobject_cast<SoftwareUpdateSection *>(
            SettingsWindow::shared().view()->section(SettingsAnchor::softwareUpdate));
        // Null when the view has no such section or it is of another type.
        ASSERT_TRUE(section);
        // The scroll to the section comes to rest before the picture.
        test::waitUntil([&] { return !SettingsScroll::shared().target() && !test::animationsRunning(*window); });

        const QString appearance = dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(section->isVisible());
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/software-update-idle-%1.png").arg(appearance)));

        // The check starts through the model and the fake answers it with 0.2.0, newer than the
        // 0.1.0 given to the section. That moves the section from idle to ready, which the install
        // button's appearance shows.
        updater.model->checkNow();
        updater.finish(test::FakeUpdater::ready(QStringLiteral("0.2.0")));
        EXPECT_TRUE(test::waitUntil([&] { return section->installButton()->isVisible(); }));
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/software-update-ready-%1.png").arg(appearance)));
        // Window and factory go before the updater leaves scope at the end of the pass, since both
        // lead to its model.
        SettingsWindow::shared().discard();
        SettingsView::setUpdateSection({});
    }
}
