// The Services page in the real main window on the test display (Xvfb with openbox), fed by the real services
// loader over a stand-in service-manager tool and a small machine of unit files: the rows, the window's Show control,
// a stop with its toast, and a picture of the window in each appearance.
#include "support/ModelFixture.h"

#include "core/ServicesLoader.h"
#include "model/LiveServicesBackend.h"
#include "support/FakeTool.h"
#include "support/ServiceUnits.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/pages/ServicesPage.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageToolbar.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// The model runs on a live services backend whose tool and unit index are replaced, so loading and
// stopping go through the ordinary code while the answers stay fixed. The window is left to the
// test to build.
class X11ServicesPageTest : public test::ModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
        Symbols::useDesktopIconTheme();
        // The user's domain carries the uid of whoever runs the test, so the canned answer is
        // filed under that number. A fixed one would match for a single account.
        tool.answer("print gui/" + QString::number(::getuid()), test::ServiceUnits::userListing());
        tool.answer("print system", test::ServiceUnits::systemListing());
        // Starts from the live environment and replaces just the tool and the index; the other
        // fields keep their live values.
        ServicesLoader::Environment env = ServicesLoader::Environment::live();
        env.tool = tool.path();
        // The lambda reaches the unit files through this fixture when it is called, not now, so
        // the fixture must be alive whenever the backend loads.
        env.index = [this] { return LaunchdIndex::loadUnits(units.options()); };
        // Has to be set before makeModel, the step that builds the model over it.
        servicesEngine = std::make_shared<LiveServicesBackend>(env);
        makeModel();
    }

    void TearDown() override { Appearance::shared().setOverride(std::nullopt); }

    // Ids of the top-level rows in their present order. A test that cares just about which rows
    // are there sorts the list first.
    QStringList rows(ServicesPage &page) const
    {
        QStringList ids;
        for (const auto &node : page.grid().roots())
            ids << node->id;
        return ids;
    }

    void picture(MainWindowController &c, const QString &name)
    {
        // Gives the window time to repaint, because the picture is taken from outside the process
        // by window id and shows what has reached the display.
        QTest::qWait(400);
        const QString shots = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(shots);
        // execute blocks until the tool ends and returns its exit code. A tool that can't be
        // started or that crashes gives a negative number, so that fails the check too.
        EXPECT_EQ(QProcess::execute(QStringLiteral(CORVINT_BINARY_DIR "/tools/corvint-xshot"),
                                    {shots + "/" + name, QString::number(c.window()->winId())}),
                  0);
    }

    test::ServiceUnits units;
    FakeTool tool{QStringLiteral("corvint-launchctl")};
};

} // namespace

TEST_F(X11ServicesPageTest, TheRealListInTheWindowWithItsFilterAStopAndItsToast)
{
    MainWindowController::Options options;
    options.pages = CorvintAppDelegate::standardPages(*model);
    MainWindowController c(*model, std::move(options));
    c.window()->resize(1400, 640);
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window(), test::patienceMs));
    model->show(Page::services);
    auto *page = dynamic_cast<ServicesPage *>(c.container().current());
    ASSERT_TRUE(page) << "the Services page, not a placeholder";
    // The predicate does work as well as looking: due timer work runs on each poll. Both
    // conditions are needed, since "not loading" is also true before a load has begun.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            timers->runDue();
            return !model->servicesLoading() && !model->services().empty();
        },
        test::patienceMs));
    page->grid().setFadesRows(false);

    EXPECT_EQ(rows(*page).size(), 9u) << rows(*page).join(' ').toStdString();
    EXPECT_FALSE(rows(*page).contains("User:application.org.example.Editor.service"));

    // The window's Show control: Linux's own, then third-party, then all again.
    QButtonGroup *show = c.pageToolbar().servicesFilter();
    ASSERT_TRUE(show);
    // The button ids are not in the order tried here: 2 is the system's own services, 1
    // third-party and 0 all of them.
    show->button(2)->click();
    QStringList own = rows(*page);
    own.sort();
    EXPECT_EQ(own,
              (QStringList{"System:cron.service", "System:getty@tty1.service", "User:com.apple.cfprefsd.xpc.agent"}));
    show->button(1)->click();
    EXPECT_FALSE(rows(*page).contains("System:cron.service"));
    EXPECT_TRUE(rows(*page).contains("System:acme-backup.service"));
    show->button(0)->click();
    EXPECT_EQ(rows(*page).size(), 9u);

    // The selection is what the stop further down acts on.
    page->grid().select("User:pipewire.service");
    Appearance::shared().setOverride(false);
    picture(c, "services-page-light.png");

    // Stopping a service of the user's own: the tool's verb, the toast, and the check that finds it running again.
    page->run(ServicesLoader::Verb::stop);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            timers->runDue();
            return !page->isRunning();
        },
        test::patienceMs));
    // Looked at before the clock is moved on, because any later run of the tool would take the
    // last place in the list.
    EXPECT_EQ(tool.runs().back(),
              (QStringList{"kill", "SIGTERM", "gui/" + QString::number(::getuid()) + "/pipewire.service"}));
    // A missing toast becomes an empty string, so the comparison fails with a message instead of
    // reading an empty optional.
    EXPECT_EQ(model->toast() ? model->toast()->text : QString(), "Stopped pipewire.service.");
    // The clock goes forward in two steps with a wait after each, so the re-reading started by the
    // first can finish before the second. The fake tool's listing has not changed, so the service
    // still counts as running and the second toast follows.
    timers->advance(600ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            timers->runDue();
            return !model->servicesLoading();
        },
        test::patienceMs));
    timers->advance(1s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            timers->runDue();
            return !model->servicesLoading() && model->toast() && model->toast()->text.contains("on its own");
        },
        test::patienceMs));

    Appearance::shared().setOverride(true);
    QTest::qWait(400);
    // The rows follow the switch too, not only what is around them.
    const QWidget *rowsArea = page->grid().outline()->viewport();
    EXPECT_EQ(rowsArea->palette().color(QPalette::Base), Theme::card().resolve(true, rowsArea->palette()));
    picture(c, "services-page-dark.png");
}
