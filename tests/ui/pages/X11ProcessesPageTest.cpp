// The real main window on the Processes page under Xvfb with openbox: a click on a row, then Delete through the
// Process menu ends it; and pictures of the page in each appearance, for a person to look at.
#include "support/Patience.h"
#include "support/ProcessesFixture.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageContainer.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace corvint;
using namespace corvint::test;

namespace {

// Each test gets the whole application started through its delegate, so window, menu and page are
// joined as in normal use. The page pointer is borrowed from the window's container and is good
// only while the delegate lives.
class X11ProcessesPageTest : public ModelFixture {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running. TearDown still runs,
        // and resetting the empty delegate there does nothing.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
        writeSettings(R"({"explainedBackground": true, "toldHotkey": true})");
        makeModel();
        CorvintAppDelegate::Parts parts;
        delegate = std::make_unique<CorvintAppDelegate>(*model, std::move(parts));
        delegate->applicationDidFinishLaunching();
        MainWindow *window = delegate->controller()->window();
        window->resize(1180, 740);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::patienceMs));
        sampler->deliver(desktopSnapshot());
        QCoreApplication::processEvents();
        // The cast gives null for a page of another type, so the assertion below checks which page
        // is current as well as that there is one.
        page = dynamic_cast<ProcessesPage *>(delegate->controller()->container().current());
        ASSERT_TRUE(page) << "the Processes page is the start page";
        page->grid().setFadesRows(false);
        page->pageDidAppear();
    }

    void TearDown() override
    {
        // The override sits in a shared object that outlives this fixture, so it is cleared here
        // or the next test in the process would inherit it.
        Appearance::shared().setOverride(std::nullopt);
        delegate.reset();
    }

    // Clicks the row with this id, as a person would.
    void click(const QString &id)
    {
        GridOutlineView *outline = page->grid().outline();
        const GridNode::Ptr row = findNode(id, page->grid().roots());
        // A failed assertion leaves this helper but not the test that called it, which carries on
        // with nothing clicked.
        ASSERT_TRUE(row) << id.toStdString();
        // visualRect answers in viewport coordinates, which is why the click below goes to the
        // viewport and not to the outline itself.
        const QRect rect = outline->visualRect(page->grid().model()->indexOf(row.get()));
        ASSERT_TRUE(rect.isValid()) << id.toStdString() << " is on screen";
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, rect.center());
    }

    std::unique_ptr<CorvintAppDelegate> delegate;
    ProcessesPage *page = nullptr;
};

} // namespace

TEST_F(X11ProcessesPageTest, ClickedRowEndsWithDeleteThroughTheProcessMenu)
{
    // Checked before the click as well, so that the enabled state seen afterwards can only have
    // come from the selection.
    QAction *quit = delegate->menu()->item("quitSelected");
    EXPECT_FALSE(quit->isEnabled()) << "nothing selected yet";
    page->grid().outline()->setFocus();
    click("proc:123");
    EXPECT_TRUE(quit->isEnabled()) << "a click in a table with the focus re-validates the Process menu";

    // The key goes to the window, not to the table, so it has to arrive as the menu's shortcut.
    QTest::keyClick(delegate->controller()->window(), Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !actions->log.isEmpty(); }, test::patienceMs));
    // Comparing the whole log also proves that nothing else was asked for: a second entry would
    // fail here.
    EXPECT_EQ(actions->log, (QStringList{"end 123 polite"}));
}

TEST_F(X11ProcessesPageTest, PicturesInLightAndDark)
{
    page->grid().expandAll(false);
    page->grid().select("app:100/101");
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        Appearance::shared().setOverride(dark);
        QTest::qWait(300);
        // The table's card follows a change of appearance made while it shows.
        EXPECT_EQ(page->grid().outline()->viewport()->palette().color(QPalette::Base),
                  Theme::card().resolve(page->view()))
            << (dark ? "dark" : "light");
        const QImage picture = delegate->controller()->window()->grab().toImage();
        // This is the size asked for in SetUp. A grabbed image is measured in device pixels, so
        // the equality needs a display scale of 1.
        EXPECT_EQ(picture.size(), QSize(1180, 740));
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/processes-page-%1.png").arg(dark ? "dark" : "light")));
    }
}
