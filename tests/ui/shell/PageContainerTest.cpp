#include "ui/shell/PageContainer.h"
#include "model/PageTitles.h"
#include "support/EventLoop.h"
#include "support/StubPage.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastHostingView.h"
#include "ui/shell/ToastView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>

using namespace corvint;
using corvint::test::StubPage;

namespace {

// A container of stub pages that counts how often each page was made.
struct Fixture {
    Fixture()
        : container([this](Page page) {
              ++made[page];
              auto stub = std::make_unique<StubPage>(page);
              pages[page] = stub.get();
              return stub;
          })
    {
        QObject::connect(&container, &PageContainer::pageChanged, [this](Page page) { changes.push_back(page); });
        container.view()->resize(800, 500);
    }

    std::map<Page, int> made;
    std::map<Page, StubPage *> pages;
    std::vector<Page> changes;
    PageContainer container;
};

// Pages whose views record the clicks that reach them.
class ClickCounter : public QWidget {
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

Toast makeToast(const QString &text)
{
    return Toast{QUuid::createUuid(), "info.circle.fill", Toast::Tone::good, text, std::nullopt, {}};
}

} // namespace

TEST(PageContainer, eachPageIsMadeOnceAndAppearsOnEverySwitch)
{
    Fixture f;
    f.container.show(Page::processes);
    f.container.show(Page::performance);
    f.container.show(Page::processes);
    f.container.show(Page::processes); // already shown: only told it was asked for
    f.container.show(Page::performance);

    EXPECT_EQ(f.made[Page::processes], 1);
    EXPECT_EQ(f.made[Page::performance], 1);
    EXPECT_EQ(f.pages[Page::processes]->appearances, 2);
    EXPECT_EQ(f.pages[Page::performance]->appearances, 2);
    EXPECT_EQ(f.pages[Page::processes]->shownAgain, 1);
    EXPECT_EQ(f.pages[Page::processes]->disappearances, 2) << "left twice, never when asked for again";
    EXPECT_EQ(f.pages[Page::performance]->disappearances, 1);
    EXPECT_EQ(f.pages[Page::performance]->shownAgain, 0);
    EXPECT_EQ(f.changes, (std::vector<Page>{Page::processes, Page::performance, Page::processes, Page::performance}));
    EXPECT_EQ(f.container.current(), f.pages[Page::performance]);

    // Asking for a page makes it without showing it.
    PageController &services = f.container.page(Page::services);
    EXPECT_EQ(&services, &f.container.page(Page::services));
    EXPECT_EQ(f.made[Page::services], 1);
    EXPECT_EQ(f.pages[Page::services]->appearances, 0);
}

TEST(PageContainer, onePageViewAtATimeUnderTheToastBand)
{
    Fixture f;
    for (Page page : {Page::processes, Page::details, Page::startup}) {
        f.container.show(page);
        const QObjectList children = f.container.view()->children();
        int pageViews = 0;
        for (QObject *child : children)
            pageViews += child->objectName().startsWith("page") ? 1 : 0;
        EXPECT_EQ(pageViews, 1);
        EXPECT_EQ(f.pages[page]->view()->parent(), f.container.view());
        EXPECT_EQ(f.pages[page]->view()->geometry(), f.container.view()->rect());
        EXPECT_EQ(children.last(), f.container.toastHost()) << "the band stays in front";
        EXPECT_EQ(f.container.toastHost()->geometry(), QRect(0, 500 - 96, 800, 96));
    }
}

TEST(PageContainer, clicksInTheBandReachThePageOnlyWhileNoToastShows)
{
    auto *counter = new ClickCounter; // owned by its page
    struct CountingPage : StubPage {
        CountingPage(QWidget *v) : StubPage(Page::processes), own(v) {}
        QWidget *view() override { return own; }
        ~CountingPage() override { delete own; }
        QPointer<QWidget> own;
    };
    PageContainer container([&](Page) { return std::make_unique<CountingPage>(counter); });
    container.view()->resize(600, 400);
    container.show(Page::processes);
    container.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container.view(), test::patienceMs));
    QWindow *window = container.view()->windowHandle();
    const QPoint inBand(20, 400 - 10); // the bottom band, away from where a toast sits

    QTest::mouseClick(window, Qt::LeftButton, {}, inBand);
    EXPECT_EQ(counter->clicks, 1) << "no toast: the click goes through";

    container.toastHost()->setToast(makeToast("Asked Mail to quit."));
    QTest::mouseClick(window, Qt::LeftButton, {}, inBand);
    EXPECT_EQ(counter->clicks, 1) << "a toast shows: the band takes the click";

    container.toastHost()->setToast(std::nullopt);
    QTest::mouseClick(window, Qt::LeftButton, {}, inBand);
    EXPECT_EQ(counter->clicks, 2);
}

TEST(ToastHostingView, newToastReplacesTheViewAndTheSameIdUpdatesIt)
{
    ToastHostingView band;
    band.resize(700, 96);
    std::vector<QUuid> dismissed;
    band.onDismiss = [&](const QUuid &id) { dismissed.push_back(id); };

    Toast first = makeToast("Asked Mail to quit.");
    band.setToast(first);
    ToastView *firstView = band.toastView();
    ASSERT_NE(firstView, nullptr);
    EXPECT_EQ(firstView->toast().text, "Asked Mail to quit.");

    first.text = "Mail is still running.";
    band.setToast(first);
    EXPECT_EQ(band.toastView(), firstView) << "the same toast updates in place";
    EXPECT_EQ(firstView->toast().text, "Mail is still running.");

    const Toast second = makeToast("Efficiency Mode is on for Mail.");
    band.setToast(second);
    ASSERT_NE(band.toastView(), nullptr);
    EXPECT_NE(band.toastView(), firstView);
    EXPECT_EQ(band.toastView()->toast().id, second.id);
    // The new one rests centred on the bottom padding once it has moved in.
    EXPECT_TRUE(test::waitUntil([&] { return !test::animationsRunning(band); }));
    const QRect resting = band.toastView()->parentWidget()->geometry();
    EXPECT_EQ(resting.bottom() + 1, 96 - ToastHostingView::bottomPadding);
    EXPECT_NEAR(resting.center().x(), 350, 1);

    band.setToast(std::nullopt);
    EXPECT_EQ(band.toastView(), nullptr);
    EXPECT_TRUE(dismissed.empty());
}

TEST(ToastHostingView, theToastsDismissNamesItsOwnId)
{
    ToastHostingView band;
    band.resize(700, 96);
    std::vector<QUuid> dismissed;
    band.onDismiss = [&](const QUuid &id) { dismissed.push_back(id); };
    bool acted = false;
    Toast toast = makeToast("Asked Mail to quit.");
    toast.actionTitle = "Force Quit";
    toast.action = [&] { acted = true; };
    band.setToast(toast);
    band.show();
    auto *button = band.toastView()->findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(acted);
    EXPECT_EQ(dismissed, std::vector<QUuid>{toast.id});
}

TEST(SidebarView, rowsFollowThePageAndOnlyTheUsersChoiceIsAnnounced)
{
    SidebarView sidebar;
    ASSERT_EQ(sidebar.count(), 6);
    for (int i = 0; i < sidebar.count(); ++i)
        EXPECT_EQ(sidebar.item(i)->text(), title(sidebarPages[static_cast<std::size_t>(i)]));
    std::vector<Page> chosen;
    QObject::connect(&sidebar, &SidebarView::pageChosen, [&](Page page) { chosen.push_back(page); });

    sidebar.setPage(Page::details);
    EXPECT_EQ(sidebar.selectedItems().size(), 1);
    EXPECT_EQ(sidebar.selectedItems().first()->text(), "All Processes");
    sidebar.setPage(Page::settings);
    EXPECT_TRUE(sidebar.selectedItems().isEmpty()) << "settings has no row";
    EXPECT_TRUE(chosen.empty()) << "following the model announces nothing";

    sidebar.item(2)->setSelected(true);
    sidebar.clearSelection();
    EXPECT_EQ(chosen, std::vector<Page>{Page::appHistory}) << "an emptied selection does nothing";
}
