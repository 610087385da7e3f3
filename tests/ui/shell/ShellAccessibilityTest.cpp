// The main window's toolbar, title and toasts as a screen reader reads them and as the keyboard alone uses them.
#include "support/AccessibleEvents.h"
#include "support/AccessibleTree.h"
#include "support/ModelFixture.h"
#include "support/StubPage.h"

#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageToolbar.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastView.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace corvint;
using namespace corvint::test;

namespace {

Toast toast(const QString &text)
{
    return Toast{QUuid::createUuid(), "checkmark.circle.fill", Toast::Tone::good, text, std::nullopt, {}};
}

class ShellAccessibilityTest : public ModelFixture {
protected:
    MainWindowController &make()
    {
        makeModel();
        MainWindowController::Options options;
        options.pages = [this](Page page) -> std::unique_ptr<PageController> {
            auto stub = std::make_unique<StubPage>(page);
            if (page == Page::processes) {
                ToolbarAction end{"end", "End Task", "xmark.circle", "End the process", {}, {}, {}, [] {}};
                ToolbarAction efficiency{"efficiency", "Efficiency Mode",
                                         "leaf",       "Efficiency Mode",
                                         {},           [this] { return efficient; },
                                         {},           [this] { efficient = !efficient; }};
                stub->actions = {end, efficiency};
            }
            if (page == Page::services)
                stub->actions = {ToolbarAction{"start", "Start", "play.circle", "Start", {}, {}, {}, [] {}}};
            return stub;
        };
        options.explain = [](QWidget *, const QString &, const QString &, std::function<void(bool, bool)>) {};
        controller = std::make_unique<MainWindowController>(*model, std::move(options));
        return *controller;
    }
    ~ShellAccessibilityTest() override { controller.reset(); }

    AccessibleTree tree;
    bool efficient = false;
    std::unique_ptr<MainWindowController> controller;
};

} // namespace

TEST_F(ShellAccessibilityTest, pushButtonsTogglesTheSearchFieldAndTheSidebarToggleAreNamedWithTheirRoles)
{
    MainWindowController &c = make();
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    QToolButton *end = c.pageToolbar().actionButton("end");
    QToolButton *efficiency = c.pageToolbar().actionButton("efficiency");
    ASSERT_TRUE(end && efficiency);
    EXPECT_EQ(AccessibleTree::name(c.toolbar()), "Toolbar");

    // A push button stays one when clicked; a toggle carries its state.
    EXPECT_EQ(AccessibleTree::role(end), QAccessible::Button);
    EXPECT_EQ(AccessibleTree::name(end), "End Task");
    EXPECT_FALSE(AccessibleTree::state(end).checkable);
    end->click();
    EXPECT_FALSE(AccessibleTree::state(end).checked);
    EXPECT_EQ(AccessibleTree::role(efficiency), QAccessible::Button);
    EXPECT_TRUE(AccessibleTree::state(efficiency).checkable);
    EXPECT_FALSE(AccessibleTree::state(efficiency).checked);
    efficiency->click();
    EXPECT_TRUE(AccessibleTree::state(efficiency).checked);

    // Every control of the toolbar, shown or not, has a name, and none is a check box.
    int controls = 0;
    for (QAccessibleInterface *item : AccessibleTree::descendants(AccessibleTree::of(c.toolbar()))) {
        if (!item->object() || !item->object()->isWidgetType())
            continue;
        ++controls;
        const QAccessible::Role role = item->role();
        if (role == QAccessible::Button || role == QAccessible::EditableText || role == QAccessible::RadioButton ||
            role == QAccessible::CheckBox) {
            EXPECT_FALSE(item->text(QAccessible::Name).isEmpty()) << item->object()->metaObject()->className();
            EXPECT_NE(role, QAccessible::CheckBox) << item->text(QAccessible::Name).toStdString();
        }
    }
    EXPECT_GE(controls, 4);

    QLineEdit *field = c.searchField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(AccessibleTree::name(field), "Search by name or PID");
    field->setText("mail");
    auto *clear = field->findChild<QToolButton *>();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(AccessibleTree::name(clear), "Clear Search");

    // The sidebar toggle is reached by Tab and pressed with Space.
    QWidget *toggle = c.toolbar()->widgetForAction(c.toolbar()->actions().first());
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(AccessibleTree::name(toggle), "Sidebar");
    EXPECT_TRUE(AccessibleTree::state(toggle).focusable);
    EXPECT_TRUE(AccessibleTree::state(toggle).checked);
    toggle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(toggle->hasFocus());
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(c.sidebar()->isVisibleTo(c.window()));
    EXPECT_FALSE(AccessibleTree::state(toggle).checked);
}

TEST_F(ShellAccessibilityTest, tabFollowsTheToolbarLeftToRightWhateverOrderItsItemsWereMadeIn)
{
    MainWindowController &c = make();
    c.present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    // The Services page's items come after the search field made for the first page.
    model->show(Page::services);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QToolButton *start = c.pageToolbar().actionButton("start");
        return start && start->isVisible();
    }));
    QWidget *toggle = c.toolbar()->widgetForAction(c.toolbar()->actions().first());
    toggle->setFocus(Qt::TabFocusReason);
    QStringList walk;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        walk << (focus == c.sidebar() ? QStringLiteral("sidebar") : AccessibleTree::name(focus));
    }
    EXPECT_EQ(walk, (QStringList{"All", "Start", "Search services", "sidebar"})) << walk.join(", ").toStdString();
}

TEST_F(ShellAccessibilityTest, theLiveSubtitleKeepsItsNameAndDescribesTheCounts)
{
    MainWindowController &c = make();
    c.present();
    QLabel *subtitle = c.subtitleLabel();
    const QString name = AccessibleTree::name(subtitle);
    EXPECT_FALSE(name.isEmpty());
    ProcSample one;
    one.pid = 100;
    one.name = "worker";
    ProcSample two = one;
    two.pid = 101;
    sampler->deliver(Snapshot(1000, 1, {one}, {}, SystemStats{}));
    sampler->deliver(Snapshot(1001, 1, {one, two}, {}, SystemStats{}));
    EXPECT_EQ(AccessibleTree::name(subtitle), name);
    EXPECT_EQ(AccessibleTree::description(subtitle), subtitle->text());
    EXPECT_TRUE(subtitle->text().endsWith("2 processes")) << subtitle->text().toStdString();
}

TEST(ToastAccessibility, aToastIsAnAlertNamedByItsText)
{
    AccessibleTree tree;
    ToastView view(toast("Ended alpha."), [] {});
    view.show();
    EXPECT_EQ(AccessibleTree::role(&view), QAccessible::AlertMessage);
    EXPECT_EQ(AccessibleTree::name(&view), "Ended alpha.");
    view.setToast(toast("Ended beta."));
    EXPECT_EQ(AccessibleTree::name(&view), "Ended beta.");
}

// What a screen reader is sent: one alert as a toast comes on screen and one for each toast that takes its place,
// named by the text shown then; a toast that changes its text in place or shows again is not spoken twice.
TEST(ToastAccessibility, eachToastIsAnnouncedOnceAsAnAlertWithItsText)
{
    AccessibleTree tree;
    ASSERT_TRUE(AccessibleEvents::available());
    Toast first = toast("Ended alpha.");
    ToastView view(first, [] {});
    AccessibleEvents events;
    const auto alerts = [&] {
        QStringList out;
        for (const AccessibleEvents::Event &event : events.about(&view, QAccessible::Alert)) {
            EXPECT_EQ(event.role, QAccessible::AlertMessage) << event.name.toStdString();
            out << event.name;
        }
        return out;
    };
    EXPECT_EQ(alerts(), QStringList()) << "nothing is spoken before it shows";
    view.show();
    EXPECT_EQ(alerts(), QStringList({"Ended alpha."}));

    first.text = QStringLiteral("Ended alpha and its children.");
    view.setToast(first);
    view.hide();
    view.show();
    EXPECT_EQ(alerts(), QStringList({"Ended alpha."}));

    view.setToast(toast("Ended beta."));
    EXPECT_EQ(alerts(), QStringList({"Ended alpha.", "Ended beta."}));
}

// A reader passes over a separator; a line or the sidebar's dragging edge read as anything else is noise.
TEST(Separators, dividingLinesAndSplitterHandlesAreSeparators)
{
    AccessibleTree tree;
    QSplitter splitter;
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    QFrame line;
    line.setFrameShape(QFrame::HLine);
    QFrame box;
    box.setFrameShape(QFrame::Box);
    EXPECT_EQ(AccessibleTree::role(splitter.handle(1)), QAccessible::Separator);
    EXPECT_EQ(AccessibleTree::role(&line), QAccessible::Separator);
    EXPECT_NE(AccessibleTree::role(&box), QAccessible::Separator);
}
