// The one settings window on the offscreen platform: made once and kept, brought forward, its frame kept under
// "CorvintSettings" at its fixed size, and an anchor given with the call that makes it.
#include "ui/settings/SettingsWindow.h"
#include "model/DockPolicy.h"
#include "platform/SettingsKeys.h"
#include "support/AccessibleTree.h"
#include "support/EventLoop.h"
#include "support/ModelFixture.h"
#include "ui/settings/SettingsScroll.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QTest>

using namespace corvint;
using corvint::test::waitUntil;

namespace {

// A second model, to show that a later call's model is not used.
class OtherModel : public test::ModelFixture {
public:
    // GoogleTest leaves TestBody() pure virtual; an empty one lets the fixture be made as a plain
    // object inside another test.
    void TestBody() override {}
    using test::ModelFixture::makeModel;
};

class SettingsWindowTest : public test::ModelFixture {
protected:
    void TearDown() override
    {
        // The window is shared by the whole process and its form refers to this test's model, so
        // it has to go before the fixture does.
        SettingsWindow::shared().discard();
        SettingsView::setUpdateSection({});
        SettingsScroll::shared().setTarget(std::nullopt);
        // The policy is global too; one test sets it to accessory, which must not carry over to
        // the next.
        setDockPolicy(DockPolicy::regular);
    }

    // The window shown and active; null when it isn't in time.
    QWidget *showActive(SettingsWindow &settings)
    {
        settings.show(makeModel(), std::nullopt, true);
        QWidget *window = settings.window();
        // The null check comes first, since the wait needs a window. Callers assert the result
        // before using it.
        return window && QTest::qWaitForWindowActive(window) ? window : nullptr;
    }
};

TEST_F(SettingsWindowTest, ShowMakesOneWindowOnceAndLaterCallsOnlyBringItForward)
{
    AppModel &m = makeModel();
    SettingsWindow &settings = SettingsWindow::shared();
    // Holds only when the test before has discarded the shared window.
    ASSERT_FALSE(settings.window());

    // Set to the other value first, so the check after the show can tell whether the policy was
    // touched.
    setDockPolicy(DockPolicy::accessory);
    settings.show(m, std::nullopt, false);
    QWidget *window = settings.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(dockPolicy(), DockPolicy::accessory) << "only an activating show brings the taskbar entry back";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, test::patienceMs));
    EXPECT_EQ(window->windowTitle(), "Corvint Settings");
    EXPECT_EQ(window->size(), QSize(560, 640));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_FALSE(window->parentWidget());
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(&settings.view()->model(), &m);

    // Moved by the user, then closed: closing only hides it, and the frame is kept.
    window->move(window->pos() + QPoint(37, 23));
    // Read back instead of computed, so the later comparison uses the position the window really
    // had when it was closed.
    const QPoint moved = window->pos();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(stored(SettingsKeys::settingsFrame));

    // Keeps the second model alive to the end of the test, since makeModel() returns only a
    // reference to it.
    OtherModel other;
    AppModel &second = other.makeModel();
    // An activating show this time: the hidden window must come back where it was, and the policy
    // must change from accessory to regular.
    settings.show(second, std::nullopt, true);
    EXPECT_EQ(settings.window(), window) << "the same window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), moved) << "not centred again";
    EXPECT_EQ(window->size(), QSize(560, 640));
    EXPECT_EQ(&settings.view()->model(), &m) << "the later call's model is not used";
    EXPECT_EQ(dockPolicy(), DockPolicy::regular);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, test::patienceMs));
}

TEST_F(SettingsWindowTest, ANewWindowTakesTheKeptFrameButNeverItsSize)
{
    AppModel &m = makeModel();
    SettingsWindow &settings = SettingsWindow::shared();
    settings.show(m, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window(), test::patienceMs));
    // A frame of another size, as another version might have kept it.
    QWidget stand;
    // Never shown; it only serves to have Qt write a geometry record with the position 140, 90 and
    // a size unlike the fixed 560 by 640.
    stand.setGeometry(140, 90, 900, 300);
    // Hidden before the record is stored, so that a frame saved on hiding can't overwrite it.
    settings.window()->hide();
    // saveGeometry() returns binary data, and Base64 turns it into plain text that a string
    // setting can hold.
    m.defaults().set(SettingsKeys::settingsFrame, QString::fromLatin1(stand.saveGeometry().toBase64()));
    // Discarding makes the next show build a new window, the case in which the kept frame is read.
    settings.discard();
    ASSERT_FALSE(settings.window());

    settings.show(m, std::nullopt, true);
    ASSERT_TRUE(settings.window());
    // The position comes from the record, while its 900 by 300 size must be dropped for the fixed
    // one.
    EXPECT_EQ(settings.window()->geometry().topLeft(), QPoint(140, 90));
    EXPECT_EQ(settings.window()->size(), QSize(560, 640));
}

TEST_F(SettingsWindowTest, AnAnchorGivenWithTheCallThatMakesTheWindowStillScrolls)
{
    AppModel &m = makeModel();
    // Set before show(), which makes the form. The height exceeds the window's 640 pixels, so the
    // section can be scrolled right to the top.
    SettingsView::setUpdateSection([](QWidget *parent) {
        auto *section = new QWidget(parent);
        section->setMinimumHeight(2000);
        return section;
    });
    SettingsWindow &settings = SettingsWindow::shared();
    // There is no form yet when this call starts, so the same call has to make it and get the
    // anchor to it.
    settings.show(m, SettingsAnchor::softwareUpdate, true);
    SettingsView *view = settings.view();
    ASSERT_TRUE(view);
    QWidget *section = view->section(SettingsAnchor::softwareUpdate);
    ASSERT_TRUE(section);
    // The scroll springs: it may pass the place before it comes to rest there.
    EXPECT_TRUE(waitUntil([&] { return !SettingsScroll::shared().target() && !test::animationsRunning(*view); }));
    EXPECT_EQ(section->mapTo(view->scrollArea()->viewport(), QPoint()).y(), 0);

    // Shown again without an anchor: left where it was.
    settings.window()->close();
    // A show without an anchor must not scroll the kept form back to its start.
    settings.show(m, std::nullopt, true);
    // A fixed wait, as there is no event to wait for when nothing is meant to move.
    QTest::qWait(50);
    EXPECT_EQ(section->mapTo(view->scrollArea()->viewport(), QPoint()).y(), 0);
}

} // namespace

TEST_F(SettingsWindowTest, ADialogThatEscCloses)
{
    test::AccessibleTree tree;
    SettingsWindow &settings = SettingsWindow::shared();
    QWidget *window = showActive(settings);
    ASSERT_TRUE(window);
    EXPECT_EQ(test::AccessibleTree::role(window), QAccessible::Dialog);
    EXPECT_EQ(test::AccessibleTree::name(window), "Corvint Settings");
    // The key goes to the window itself, so closing must not depend on which control has the
    // focus.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings.window(), window) << "closing only hides it";
}

TEST_F(SettingsWindowTest, ItOpensOnItsFirstControlNamedByItsLabel)
{
    test::AccessibleTree tree;
    SettingsWindow &settings = SettingsWindow::shared();
    QWidget *window = showActive(settings);
    ASSERT_TRUE(window);
    // Focus can arrive after the window became active, hence the wait. It is an assertion because
    // the lines below dereference the focus widget, even in the failure message.
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    auto *picker = qobject_cast<QComboBox *>(QApplication::focusWidget());
    ASSERT_TRUE(picker) << QApplication::focusWidget()->metaObject()->className();
    QAccessibleInterface *iface = test::AccessibleTree::of(picker);
    ASSERT_TRUE(iface);
    // Asks for the objects that label the picker. Each entry pairs an interface with its relation,
    // so first.first is the label, whose name a screen reader would speak for the picker.
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), "Start page");
}
