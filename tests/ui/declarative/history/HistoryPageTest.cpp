/*
 * Drives the history page's controller and its real view on a store fixture. intake() hands groups
 * to the model, shown() redraws and returns the row ids in order, and cell() reads a figure from
 * the rows last drawn. Searches, header clicks, scrolling and context menus go through the same
 * entry points the page uses, and their results are read from the view, the stored settings or the
 * live feed. The feed's test sends ticks by hand, so it never waits for a timer.
 */
#include "support/StoreFixture.h"

#include "model/LiveFeed.h"
#include "platform/SettingsKeys.h"
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/history/HistoryPageController.h"
#include "ui/declarative/history/HistoryRow.h"
#include "ui/declarative/history/HistoryView.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/LazyRowList.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

using namespace corvint;
using namespace corvint::test;

namespace {

// Sets the running totals that the history columns show, leaving the rest as member() made it.
// Figures not passed stay at zero, which a column of zeros relies on.
ProcSample used(std::int32_t pid, const QString &name, double cpuTime, std::uint64_t written = 0, double energy = 0)
{
    ProcSample p = member(pid, name);
    p.cpuTime = cpuTime;
    p.diskWriteTotal = written;
    p.energyTotal = energy;
    return p;
}

// The model comes from StoreFixture, whose constructor has finished by the time the page member is
// built from it.
class HistoryPageTest : public StoreFixture {
protected:
    HistoryPageController page{*model};

    HistoryView &view() { return static_cast<HistoryView &>(*page.view()); }

    std::vector<QString> shown()
    {
        // Changes to the model or the query may not have been drawn yet, so the rows are brought
        // up to date before they are read.
        view().redraw();
        std::vector<QString> out;
        for (const HistoryView::Row &row : view().shownRows())
            out.push_back(row.group.id);
        return out;
    }

    // Does not redraw, so shown() or redraw() has to run after an intake before cells are read.
    const HistoryRow::Cell &cell(const QString &id, const QString &column)
    {
        for (const HistoryView::Row &row : view().shownRows()) {
            if (row.group.id != id)
                continue;
            for (const HistoryRow::Cell &c : row.cells) {
                if (c.column == column)
                    return c;
            }
        }
        ADD_FAILURE() << "no cell " << id.toStdString() << " " << column.toStdString();
        // Static, so that the reference returned after a failed lookup stays valid and the test
        // can go on to its other checks.
        static const HistoryRow::Cell none;
        return none;
    }
};

TEST_F(HistoryPageTest, showsDetailedNonSystemGroupsAndSearchesTitlesOnly)
{
    ProcSample hidden = used(4, "secret", 9);
    hidden.detailed = false;
    // The kernel group has by far the most CPU time, 100, and the hidden one has 9, so either
    // would lead the list if it were let through. What remains is sorted 5 before 3.
    intake({makeGroup("editor", ProcessSection::apps, "Editor", {used(1, "editor", 5)}),
            makeGroup("helper", ProcessSection::background, "Helper", {used(2, "editor-helper", 3)}),
            makeGroup("kernel", ProcessSection::system, "kthreadd", {used(3, "kthreadd", 100)}),
            makeGroup("hidden", ProcessSection::background, "Hidden", {hidden})});
    EXPECT_EQ(shown(), (std::vector<QString>{"editor", "helper"}));

    // The blanks around the text are trimmed and case is ignored, so "EDIT" finds "Editor". The
    // helper group holds a member called "editor-helper", which must not bring it in.
    page.searchChanged("  EDIT\t");
    EXPECT_EQ(page.query().text(), "EDIT");
    EXPECT_EQ(shown(), std::vector<QString>{"editor"}) << "a member's name is not searched";
}

TEST_F(HistoryPageTest, emptyCardSaysWhyLiterally)
{
    // With no groups at all the label explains the wait; once groups exist and the search hides
    // them, it names the search instead.
    intake({});
    EXPECT_FALSE(view().emptyLabel().isHidden());
    EXPECT_EQ(view().emptyLabel().text(), "Totals appear here a moment after Corvint opens.");

    intake({makeGroup("editor", ProcessSection::apps, "Editor", {used(1, "editor", 5)})});
    // The query holds markup on purpose: it must appear as typed, which needs the label to be
    // plain text and not Qt's automatic rich text.
    page.searchChanged("<b>zz</b>");
    EXPECT_EQ(view().emptyLabel().text(), QString::fromUtf8("No apps match \u201c<b>zz</b>\u201d."));
    EXPECT_EQ(view().emptyLabel().textFormat(), Qt::PlainText);
    page.searchChanged("");
    EXPECT_TRUE(view().emptyLabel().isHidden());
}

TEST_F(HistoryPageTest, sortKeyFallsBackToTheSecondColumnAndTiesKeepModelOrder)
{
    // No column has this id, so sorting falls back to CPU time: b has 7, a and c tie at 5, and d
    // is NaN. No header is marked, because the stored key matches none of them.
    model->defaults().set(SettingsKeys::historySort, "bogus");
    intake({makeGroup("a", ProcessSection::apps, "A", {used(1, "a", 5, 0, 9)}),
            makeGroup("b", ProcessSection::apps, "B", {used(2, "b", 7, 0, 1)}),
            makeGroup("c", ProcessSection::apps, "C", {used(3, "c", 5, 0, 4)}),
            makeGroup("d", ProcessSection::apps, "D", {used(4, "d", std::nan(""), 0, 0)})});
    EXPECT_EQ(shown(), (std::vector<QString>{"b", "a", "c", "d"})) << "by CPU time, ties and NaN in model order";
    for (const HistoryView::Column &c : HistoryView::columns()) {
        EXPECT_FALSE(view().headerMarked(c.id)) << c.id.toStdString();
        EXPECT_EQ(view().headerColor(c.id), DynamicColor::secondaryLabel().resolve(&view()));
    }

    // By energy the figures are a 9, c 4, b 1 and d 0, a different order from CPU time, so a click
    // that failed to sort would show.
    view().headerButton("energy")->click();
    EXPECT_EQ(stored(SettingsKeys::historySort), QVariant("energy"));
    EXPECT_EQ(shown(), (std::vector<QString>{"a", "c", "b", "d"}));
    EXPECT_TRUE(view().headerMarked("energy"));
    EXPECT_EQ(view().headerColor("energy"), DynamicColor::label().resolve(&view()));
    EXPECT_FALSE(view().headerMarked("cputime"));
}

TEST_F(HistoryPageTest, barsScaleToEachColumnsLargestFigure)
{
    // Sets the model's clock to a fixed time, which the "since" cell checked below depends on.
    AppModelAccess::snapshot(*model).time = 1.7e9 + 100;
    intake({makeGroup("big", ProcessSection::apps, "Big", {used(1, "big", 100, 1000)}),
            makeGroup("small", ProcessSection::apps, "Small", {used(2, "small", 2, 40)}),
            makeGroup("tiny", ProcessSection::apps, "Tiny", {used(3, "tiny", 3.5, 10)})});
    shown();
    EXPECT_DOUBLE_EQ(cell("big", "cputime").fraction, 1.0);
    // The largest written figure is 1000, so 40 gives 40 / 1000 = 0.04. Each column has its own
    // largest figure.
    EXPECT_DOUBLE_EQ(cell("small", "written").fraction, 0.04);
    // The cell keeps its raw fraction and barFraction() cuts small ones: 2 / 100 = 0.02 becomes 0,
    // while 3.5 / 100 = 0.035 is drawn as it is.
    EXPECT_DOUBLE_EQ(HistoryRow::barFraction(cell("small", "cputime")), 0) << "2 % of the largest shows no bar";
    EXPECT_DOUBLE_EQ(HistoryRow::barFraction(cell("tiny", "cputime")), 0.035);
    // The column's largest figure is zero here, so a plain division would give NaN in place of 0.
    EXPECT_DOUBLE_EQ(cell("big", "network").fraction, 0) << "a column of zeros has empty bars";
    EXPECT_EQ(cell("big", "network").text, "0 B");

    const HistoryRow::Cell &since = cell("big", "since");
    EXPECT_TRUE(since.since);
    EXPECT_EQ(since.text, "1 min");
    EXPECT_FALSE(cell("big", "energy").since);
    HistoryRow row(*model);
    EXPECT_EQ(row.textColor(since), DynamicColor::secondaryLabel().resolve(&row));
    EXPECT_EQ(row.textColor(cell("big", "energy")), DynamicColor::label().resolve(&row));
}

TEST_F(HistoryPageTest, aRightClickOpensTheProcessMenuOfTheRowsGroup)
{
    intake({makeGroup("editor", ProcessSection::apps, "Editor", {used(1, "editor", 5)}, appInfo(1, "Editor"))});
    HistoryView &v = view();
    // Rows are made only for what is in view, so the view needs a size and a draw before rowFor()
    // can return one.
    v.resize(700, 400);
    v.show();
    v.redraw();
    auto *row = static_cast<HistoryRow *>(v.list().rowFor("editor"));
    ASSERT_NE(row, nullptr);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 10), row->mapToGlobal(QPoint(20, 10)));
    QCoreApplication::sendEvent(row, &click);
    // sendEvent() returns only when the handler does, so the menu has to open without blocking for
    // this line to find it as the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains("Quit")) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Force Quit"));
    // An open popup would stay the active one for whatever runs next.
    menu->close();
}

TEST_F(HistoryPageTest, feedRunsOnlyWhileOnScreenInAShowingWindowAndPublishesWhenItStarts)
{
    // The count runs 0, 1, 2, 2, 3: nothing while the window is hidden, one on starting, one for a
    // tick, none for a tick while the view is hidden, and one on starting again.
    QSignalSpy published(&page.feed(), &LiveFeed::changed);
    QWidget *v = page.view();
    EXPECT_FALSE(page.feed().isActive());

    v->show();
    EXPECT_FALSE(page.feed().isActive()) << "the window is not showing";
    EXPECT_EQ(published.count(), 0);

    // Both conditions are needed, the view shown and the window visible. The test later takes away
    // each in turn to see the feed stop.
    model->setWindowState(AppModel::WindowState::visible);
    ASSERT_TRUE(model->windowShowing());
    EXPECT_TRUE(page.feed().isActive());
    EXPECT_EQ(published.count(), 1) << "turning on publishes at once";

    emit model->ticks();
    EXPECT_EQ(published.count(), 2) << "one step per tick";

    v->hide();
    EXPECT_FALSE(page.feed().isActive());
    emit model->ticks();
    EXPECT_EQ(published.count(), 2);

    v->show();
    EXPECT_TRUE(page.feed().isActive());
    EXPECT_EQ(published.count(), 3);
    model->setWindowState(AppModel::WindowState::hidden);
    EXPECT_FALSE(page.feed().isActive());
}

TEST_F(HistoryPageTest, rowsAreMadeOnlyForWhatIsInViewAndReusedWhileScrolling)
{
    std::vector<ProcessGroup> groups;
    // CPU time falls from 1000 to 701, so the default sort keeps g0 at the top and g299 at the
    // bottom.
    for (int i = 0; i < 300; ++i)
        groups.push_back(makeGroup(QString("g%1").arg(i), ProcessSection::apps, QString("App %1").arg(i),
                                   {used(100 + i, "app", 1000 - i)}));
    intake(groups);
    HistoryView &v = view();
    v.resize(700, 500);
    v.show();
    v.redraw();
    // The new height climbs the card's layouts one posted request at a time.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    LazyRowList &list = v.list();
    ASSERT_EQ(list.ids().size(), 300u);
    // The bounds are loose because row height and font vary; the point is that a 500-pixel view
    // makes a handful of widgets and not 300.
    EXPECT_GT(list.shownCount(), 5);
    EXPECT_LT(list.shownCount(), 30);
    auto *first = static_cast<HistoryRow *>(list.rowFor("g0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->group().title, "App 0");

    // A jump from one end to the other shares no rows between the two views, so an unchanged count
    // means the old widgets were given new groups.
    const int made = list.madeCount();
    v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
    EXPECT_EQ(list.rowFor("g0"), nullptr);
    ASSERT_NE(list.rowFor("g299"), nullptr);
    EXPECT_EQ(static_cast<HistoryRow *>(list.rowFor("g299"))->group().title, "App 299");
    EXPECT_EQ(list.madeCount(), made) << "scrolled-away rows are reused";

    v.verticalScrollBar()->setValue(0);
    // Compares widget addresses across a redraw, since a replaced widget would lose state such as
    // hover.
    QWidget *top = list.rowFor("g1");
    ASSERT_NE(top, nullptr);
    v.redraw();
    EXPECT_EQ(list.rowFor("g1"), top) << "a row in view keeps its widget across draws";
}

} // namespace
