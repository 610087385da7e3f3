// The real main window under Xvfb with openbox on the All Processes page (a process handed over by another page
// selected, two columns shown that are hidden at first) and on App History (bars), with pictures of each in each
// appearance, for a person to look at.
#include "support/Patience.h"
#include "support/ProcessesFixture.h"

#include "ui/kit/Appearance.h"
#include "ui/pages/AppHistoryPage.h"
#include "ui/pages/DetailsPage.h"
#include "ui/shell/CorvintAppDelegate.h"
#include "ui/shell/MainWindowController.h"
#include "ui/shell/PageContainer.h"
#include "ui/table/GridOutlineView.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

using namespace corvint;
using namespace corvint::test;

namespace {

// The desktop with what each process has used since it started.
Snapshot usedSnapshot()
{
    Snapshot s = desktopSnapshot();
    int i = 0;
    for (ProcSample &p : s.processes) {
        ++i;
        // Processor time and age both grow with the square of the position, so every process has
        // used one fifteenth of its lifetime: the third gets 360 s of processor time and a start
        // 5400 s before the snapshot.
        p.cpuTime = 40.0 * i * i;
        // The remainders leave some totals at zero, so the pages also get rows without a value:
        // the first three processes have written 40, 160 and 0 million bytes, and received 3, 0
        // and 9 million.
        p.diskWriteTotal = std::uint64_t(i % 3) * 40'000'000ull * i;
        p.diskReadTotal = std::uint64_t(i) * 9'000'000ull;
        p.netInTotal = std::uint64_t(i % 2) * 3'000'000ull * i;
        p.threads = i * 3;
        p.nice = i % 2 ? 0 : 10;
        p.startTime = s.time - 600.0 * i * i;
    }
    return s;
}

class X11ProcessListsTest : public ModelFixture {
protected:
    void SetUp() override
    {
        // A skip here also skips the test body, but TearDown still runs, with delegate still null.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform on an X display";
        // The saved list of hidden columns leaves out "threads" and "nice", which is why both show
        // in these tests. It is written before the model is made.
        writeSettings(R"({"explainedBackground": true, "toldHotkey": true,
                          "hidden.details": ["cputime", "network", "gpu", "power", "ppid", "path"]})");
        makeModel();
        delegate = std::make_unique<CorvintAppDelegate>(*model, CorvintAppDelegate::Parts());
        delegate->applicationDidFinishLaunching();
        MainWindow *window = delegate->controller()->window();
        window->resize(1180, 740);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::patienceMs));
        sampler->deliver(usedSnapshot());
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The appearance is shared by the whole process, so an override left by pictures() would
        // carry over into the next test.
        Appearance::shared().setOverride(std::nullopt);
        // The delegate was built on *model, so it goes while the fixture still holds the model.
        delegate.reset();
    }

    // P has to be the class of the page that `which` opens. On a mismatch the failure is recorded
    // without ending the test and null comes back, so callers assert the result before using it.
    template <typename P> P *show(Page which)
    {
        model->show(which);
        QCoreApplication::processEvents();
        auto *page = dynamic_cast<P *>(delegate->controller()->container().current());
        EXPECT_TRUE(page) << "the page for " << rawValue(which).toStdString();
        return page;
    }

    void pictures(const QString &name)
    {
        const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            Appearance::shared().setOverride(dark);
            // Waiting runs the event loop, which lets the window repaint in the new appearance
            // before it is grabbed.
            QTest::qWait(300);
            const QImage picture = delegate->controller()->window()->grab().toImage();
            // The size is in device pixels, so this holds only at a scale of 1 and while the
            // window keeps the size SetUp gave it.
            EXPECT_EQ(picture.size(), QSize(1180, 740));
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light")));
        }
    }

    std::unique_ptr<CorvintAppDelegate> delegate;
};

} // namespace

TEST_F(X11ProcessListsTest, AllProcessesWithAHandedOverProcess)
{
    // The pid is set before the page is shown, since showing it is what selects the process and
    // empties the field, as checked below.
    model->pendingDetailsPid = 123;
    auto *page = show<DetailsPage>(Page::details);
    ASSERT_TRUE(page);
    page->grid().setFadesRows(false);
    ASSERT_EQ(page->selectedProcesses().size(), 1u);
    EXPECT_EQ(page->selectedProcesses().front().pid, 123);
    EXPECT_EQ(model->pendingDetailsPid, std::nullopt);

    QHeaderView *header = page->grid().outline()->header();
    QStringList visible;
    // The header's logical index doubles as the index into columns(), so the ids come out in the
    // order of that list even if sections were moved on screen.
    for (int i = 0; i < header->count(); ++i)
        if (!header->isSectionHidden(i))
            visible << DetailsPage::columns()[std::size_t(i)].id;
    EXPECT_EQ(visible, (QStringList{"name", "pid", "status", "user", "cpu", "memory", "threads", "disk", "arch", "nice",
                                    "about"}));
    // Every process is a root of its own: nothing is grouped or nested on this page.
    EXPECT_EQ(page->grid().roots().size(), usedSnapshot().processes.size());
    pictures(QStringLiteral("all-processes-page"));
}

TEST_F(X11ProcessListsTest, AppHistoryWithBars)
{
    auto *page = show<AppHistoryPage>(Page::appHistory);
    ASSERT_TRUE(page);
    page->grid().setFadesRows(false);
    page->pageDidAppear();
    EXPECT_FALSE(page->grid().roots().empty());
    EXPECT_GT(page->maxima().value("cputime"), 0);
    pictures(QStringLiteral("app-history-page"));
}

// The default columns fit a 1240 px wide window also when the list is long enough to scroll: the scroll bar floats
// over the rows instead of taking the width the columns need.
TEST_F(X11ProcessListsTest, DefaultColumnsFitAWindow1240Wide)
{
    auto *page = show<DetailsPage>(Page::details);
    ASSERT_TRUE(page);
    // Toggling hides these two only because the settings from SetUp show them; the check of the
    // visible ids below would catch a change there.
    for (const char *shownAtFirst : {"threads", "nice"})
        page->grid().toggleColumn(shownAtFirst);
    Snapshot many = usedSnapshot();
    // The added pids run from 5000 to 5099.
    for (int i = 0; i < 100; ++i)
        many.processes.push_back(sample(5000 + i, QStringLiteral("extra%1").arg(i), "/usr/bin/extra", 0.0));
    sampler->deliver(many);
    QCoreApplication::processEvents();
    delegate->controller()->window()->resize(1240, 740);
    QTest::qWait(100);

    GridOutlineView *outline = page->grid().outline();
    QHeaderView *header = outline->header();
    QStringList visible;
    int sum = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        visible << DetailsPage::columns()[std::size_t(i)].id;
        sum += header->sectionSize(i);
    }
    ASSERT_EQ(visible, (QStringList{"name", "pid", "status", "user", "cpu", "memory", "disk", "arch", "about"}));
    // Without overflow no scroll bar would be needed, and the width checks below would pass
    // without proving anything.
    ASSERT_GT(outline->verticalScrollBar()->maximum(), 0) << "the list must be long enough to scroll";
    EXPECT_LE(sum, outline->viewport()->width());
    EXPECT_EQ(outline->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(outline->viewport()->width(), outline->width()) << "no strip of the width goes to the scroll bar";
}
