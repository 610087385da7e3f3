// The declarative Startup Apps page on the offscreen platform, over the model with a fake startup engine.
#include "support/ModelFixture.h"
#include "support/StartupFixtures.h"

#include "core/Format.h"
#include "platform/SettingsKeys.h"
#include "ui/declarative/QueryBox.h"
#include "ui/declarative/startup/StartupItemLine.h"
#include "ui/declarative/startup/StartupPageController.h"
#include "ui/declarative/startup/StartupRow.h"
#include "ui/declarative/startup/StartupSection.h"
#include "ui/declarative/startup/StartupView.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FoldAnimation.h"
#include "ui/kit/NumericText.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Switch.h"
#include "ui/kit/ToneLabel.h"
#include "ui/shell/PageContainer.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace corvint;
using namespace corvint::test;
using Kind = StartupItem::Kind;

namespace {

// Runs the real page controller and view over the fixture's model, with a fake engine supplying
// the list. The openers are replaced by functions that note their calls. The page is a member of
// this class and the model belongs to the base, so the page, which refers to the model, is
// destroyed first.
class StartupViewTest : public ModelFixture {
protected:
    StartupViewTest()
    {
        makeModel();
        page = std::make_unique<StartupPageController>(*model);
        view().openers().reveal = [this](const QString &path) { opened << "reveal " + path; };
        view().openers().searchOnline = [this](const QString &name) { opened << "search " + name; };
        view().openers().loginItemsSettings = [this] { opened << "login items"; };
        view().openers().automationSettings = [this] { opened << "automation"; };
        view().openers().fullDiskAccessSettings = [this] { opened << "full disk access"; };
    }

    StartupView &view() { return page->startupView(); }

    // Waits until no load runs and no item is busy, the state in which the page has caught up with
    // the engine. The ASSERT ends this helper only; the calling test goes on after a timeout with
    // the failure recorded.
    void finish()
    {
        ASSERT_TRUE(settle([&] { return !model->startupLoading() && model->startupBusy().empty(); }));
    }

    // Puts the items into the fake engine and has the model read them, so a later reload finds
    // them as well. Tests that call setStartupItems() instead change the model at once and leave
    // the engine's list alone.
    void load(std::vector<StartupItem> items)
    {
        startup->list.items = std::move(items);
        model->loadStartup(AppModel::Reload::besideRunning, {});
        finish();
    }

    // Can return null after recording the failure. An ASSERT isn't possible here because it needs
    // a function that returns void, so a test that must not go on with null has to check the
    // result itself.
    StartupRow *row(StartupSection *section, const QString &id)
    {
        StartupRow *found = section->row(id);
        EXPECT_TRUE(found) << "no row " << id.toStdString();
        return found;
    }

    // Lets the opening or closing run in real time, up to the patience limit. Folds of whole rows
    // and sections are moved by hand with end() instead.
    static void waitForRow(StartupRow *row)
    {
        EXPECT_TRUE(QTest::qWaitFor([row] { return !row->isAnimating(); }, test::patienceMs));
    }

    // A changed height travels up to the scroll area one posted layout request at a time.
    static void settleLayout()
    {
        for (int hop = 0; hop < 10; ++hop)
            QApplication::processEvents();
    }

    // Moves a fold to its end by hand.
    static void end(FoldAnimation &fold)
    {
        // Setting the time to the full duration finishes the animation at once and runs whatever
        // is tied to its end before the call returns. A fold that has already stopped is left
        // alone, so calling this twice does no harm.
        if (fold.isRunning())
            fold.animation()->setCurrentTime(fold.animation()->duration());
    }

    std::unique_ptr<StartupPageController> page;
    QStringList opened;
};

// Shows the page the way the shell does: the container asks for a controller when the page is
// first shown, and that controller asks for the list.
TEST_F(StartupViewTest, hostedByThePageContainerItLoadsWhenShownAndSearchesTrimmedText)
{
    startup->list.items = {vendorItem("a", "Alpha Sync", "Alpha"), vendorItem("b", "Beta Sync", "Beta")};
    StartupPageController *hosted = nullptr;
    // The container takes ownership of the controller, so the factory keeps a plain pointer for
    // the checks. It stays valid as long as the container does.
    PageContainer container([&](Page which) -> std::unique_ptr<PageController> {
        EXPECT_EQ(which, Page::startup);
        auto made = std::make_unique<StartupPageController>(*model);
        hosted = made.get();
        return made;
    });
    container.show(Page::startup);
    ASSERT_TRUE(hosted);
    EXPECT_TRUE(hosted->toolbarActions().empty());
    // Has to be checked before finish(), which waits until this load is over.
    EXPECT_TRUE(model->startupLoading()) << "showing the page asks for the list";
    finish();
    StartupView &shown = hosted->startupView();
    EXPECT_EQ(shown.loginSection()->rows().size(), 2u);

    // Spaces and tabs at the ends are trimmed, and blanks alone become an empty search that shows
    // both rows. A line break is not trimmed, so "\nbeta" keeps it and matches nothing.
    const struct {
        const char *typed;
        const char *stored;
        std::size_t rows;
    } cases[] = {{" \t beta\t ", "beta", 1}, {"   ", "", 2}, {"\nbeta", "\nbeta", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        hosted->searchChanged(c.typed);
        EXPECT_EQ(hosted->query().text(), c.stored);
        // A hidden section counts as no rows, so the check doesn't depend on what rows it may
        // still hold.
        EXPECT_EQ(shown.loginSection()->isHidden() ? 0u : shown.loginSection()->rows().size(), c.rows);
    }
    // The list was read a moment ago, so appearing again must leave the count of loads unchanged.
    const int loads = startup->loadCount();
    hosted->pageDidAppear();
    EXPECT_EQ(startup->loadCount(), loads) << "a list under 30 s old stays";
}

// Tests a section alone, without the page. The texts hold tags, entities and placeholders that
// must appear as they are. The plain text format is checked as well, because a QLabel left on
// automatic detection would render "<b>" as bold.
TEST_F(StartupViewTest, sectionShowsGroupsInTheGivenOrderWithHairlinesBetweenAndLiteralTitles)
{
    const QString title = "%@ items %1 <b>bold</b>";
    const QString note = "%1 of %2 &amp; <i>more</i>";
    StartupSection section(title, note, *model, true, view().openers());
    EXPECT_EQ(section.titleLabel()->text(), title);
    EXPECT_EQ(section.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(section.noteLabel()->text(), note);
    EXPECT_EQ(section.noteLabel()->textFormat(), Qt::PlainText);

    auto group = [](const QString &id, const QString &name) {
        StartupGroup g;
        g.id = id;
        g.displayName = name;
        g.items = {missingItem(startupItem(id, name))};
        return g;
    };
    // The ids are deliberately out of alphabetical order: the section shows the order it is given
    // and doesn't sort. The same section is reused from case to case, so it also goes from three
    // rows to one, up to four and down to none.
    const struct {
        std::vector<const char *> ids;
        int separators;
    } cases[] = {{{"c", "a", "b"}, 2}, {{"a"}, 0}, {{"b", "a", "d", "c"}, 3}, {{}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ids.size());
        std::vector<StartupGroup> groups;
        for (const char *id : c.ids)
            groups.push_back(group(id, QString(id).toUpper()));
        section.setBundles(groups);
        std::vector<QString> shown;
        for (StartupRow *row : section.rows()) {
            shown.push_back(row->group().id);
            EXPECT_TRUE(row->isLeftover());
        }
        EXPECT_EQ(shown, std::vector<QString>(c.ids.begin(), c.ids.end()));
        // There is a hairline between neighbours only, so n rows have n - 1. An empty section must
        // give 0, which an unguarded subtraction from size() would not.
        EXPECT_EQ(section.separatorCount(), c.separators);
    }
}

// A long section makes rows when they come near the viewport, yet has to keep the height of the
// full list, the right places and the state of rows already made. The test looks at the top, the
// middle and the end, and then returns to the top.
TEST_F(StartupViewTest, longListsMakeRowsAsTheyScrollIntoViewInPlaceAndKeepTheirState)
{
    std::vector<StartupItem> items;
    for (int v = 0; v < 40; ++v) {
        // Pads the number to two digits, "Vendor 07", so that sorting by name gives the same order
        // as counting. Two items per vendor give each group a button to open it.
        const QString vendor = QString("Vendor %1").arg(v, 2, 10, QChar('0'));
        items.push_back(vendorItem(QString("a%1").arg(v), vendor + " Agent", vendor));
        items.push_back(vendorItem(QString("b%1").arg(v), vendor + " Helper", vendor));
    }
    load(items);
    view().resize(700, 500);
    view().show();
    settleLayout();
    StartupSection *login = view().loginSection();
    // A copy of the full list of groups, used as the reference for the order, since the section
    // itself has rows for only a part of it.
    const std::vector<StartupGroup> groups = view().state().login;
    ASSERT_EQ(groups.size(), 40u);
    EXPECT_LT(login->rows().size(), 20u) << "rows far below the fold are not made yet";

    // Shown rows stand in list order, each right below the one before (a hairline between), and cover the part of
    // the section the viewport shows.
    QWidget *viewport = view().viewport();
    // Called after each scroll. It checks the order, the spacing and the cover of the rows that
    // are made at that moment.
    auto checkPlaces = [&] {
        std::size_t at = 0;
        std::vector<QRect> shown;
        for (StartupRow *made : login->rows()) {
            // The position moves forward only. A row that stands before its predecessor in the
            // list is never found, so the search runs to the end and the next check fails.
            while (at < groups.size() && groups[at].id != made->group().id)
                ++at;
            EXPECT_LT(at, groups.size()) << "a made row out of list order";
            if (!made->isHidden())
                shown.emplace_back(made->mapTo(viewport, QPoint(0, 0)), made->size());
        }
        ASSERT_FALSE(shown.empty());
        // QRect::bottom() is the last pixel row inside the rectangle, so a row that touches the
        // one above starts at bottom + 1, and the hairline adds one more. A row from 0 to 59 has
        // its hairline at 60 and the next row at 61.
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].top(), shown[i - 1].bottom() + 2) << "row " << i;
        // The rows' common parent is as tall as the whole list. Cutting it to the viewport gives
        // the strip that must be covered by rows; the check at the lower edge tolerates a gap of
        // up to 6 pixels.
        const QRect rows(login->rows().front()->parentWidget()->mapTo(viewport, QPoint(0, 0)),
                         login->rows().front()->parentWidget()->size());
        const QRect seen = rows.intersected(viewport->rect());
        EXPECT_LE(shown.front().top(), seen.top());
        EXPECT_GE(shown.back().bottom(), seen.bottom() - 6);
    };
    checkPlaces();

    StartupRow *first = row(login, groups.front().id);
    ASSERT_TRUE(first && first->expandButton());
    QTest::mouseClick(first->expandButton(), Qt::LeftButton);
    // The order matters: the row first has to reach its final height, and then the posted layout
    // requests carry that height to the rows below.
    waitForRow(first);
    settleLayout();
    StartupRow *second = row(login, groups[1].id);
    ASSERT_TRUE(second);
    EXPECT_GT(second->y(), first->geometry().bottom()) << "the opened row pushed the next one down";

    QScrollBar *bar = view().verticalScrollBar();
    // Jumps straight to the middle, so rows in between may not have been made. The places must be
    // right even so.
    bar->setValue(bar->maximum() / 2);
    settleLayout();
    checkPlaces();
    bar->setValue(bar->maximum());
    settleLayout();
    checkPlaces();
    StartupRow *last = row(login, groups.back().id);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isVisible());
    // At the end of the scroll range the last row has to be fully visible. That works only if the
    // height of the section includes the rows that haven't been made.
    const QRect lastInViewport(last->mapTo(view().viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(view().viewport()->rect().contains(lastInViewport)) << "the list is as tall as all its rows";
    EXPECT_TRUE(first->isHidden()) << "scrolled out of view";

    bar->setValue(0);
    settleLayout();
    // Compares pointers: a new row with the same group would look right but would have lost its
    // open state.
    EXPECT_EQ(row(login, groups.front().id), first) << "the same row, not a new one";
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isOpen()) << "scrolling away and back keeps a row open";
    checkPlaces();
}

// Follows one group's row through opening, a reload, a search that removes it, and closing. A
// group with a single item has no button, as its row already says everything.
TEST_F(StartupViewTest, chevronOpensAndClosesTheItemLinesAndTheStateSurvivesAReload)
{
    StartupItem helper = vendorItem("h", "Acme Helper", "Acme", Kind::appAgent);
    helper.label = "acme.helper";
    load({vendorItem("a", "Acme Agent", "Acme"), helper, vendorItem("s", "Solo", "Solo")});
    view().resize(700, 600);
    view().show();

    EXPECT_EQ(row(view().loginSection(), "vendor:solo")->expandButton(), nullptr) << "one item never opens";
    StartupRow *acme = row(view().loginSection(), "vendor:acme");
    ASSERT_TRUE(acme->expandButton());
    EXPECT_EQ(acme->expandButton()->text(), "2 items");
    EXPECT_FALSE(acme->isOpen());
    EXPECT_TRUE(acme->linesBox()->isHidden());

    QTest::mouseClick(acme->expandButton(), Qt::LeftButton);
    // The row counts as open from the click on, while its lines still grow. Their height is
    // therefore checked after the wait.
    EXPECT_TRUE(acme->isOpen());
    waitForRow(acme);
    ASSERT_EQ(acme->lines().size(), 2u);
    EXPECT_TRUE(acme->linesBox()->isVisible());
    EXPECT_GT(acme->linesBox()->height(), 20);
    EXPECT_EQ(acme->lines()[0]->mapTo(acme, QPoint(0, 0)).x(), 52) << "under the group's name";
    EXPECT_EQ(acme->lines()[0]->sublineLabel()->fullText(), "acme.helper") << "the helper's kind ranks first";

    // What changes is that the agent is now off; its name stays. The agent is on the second line
    // because the helper's kind comes first, which is why lines()[1] is checked below.
    StartupItem renamed = vendorItem("a", "Acme Agent", "Acme");
    renamed.enabled = false;
    model->setStartupItems({renamed, helper, vendorItem("s", "Solo", "Solo")});
    EXPECT_EQ(row(view().loginSection(), "vendor:acme"), acme) << "the same row, kept by the group's id";
    EXPECT_TRUE(acme->isOpen());
    EXPECT_FALSE(acme->lines()[1]->item().enabled);

    // While "solo" is searched, Acme's row leaves the list, and clearing the search makes a new
    // one. From here on the old pointer must not be used.
    page->searchChanged("solo");
    page->searchChanged("");
    StartupRow *back = row(view().loginSection(), "vendor:acme");
    EXPECT_FALSE(back->isOpen()) << "a row that left the list comes back as a new one";
    EXPECT_TRUE(back->linesBox()->isHidden());

    QTest::mouseClick(back->expandButton(), Qt::LeftButton);
    waitForRow(back);
    // Closing mirrors opening: isOpen() turns false at the click, but the box with the lines is
    // hidden only once the animation has ended.
    QTest::mouseClick(back->expandButton(), Qt::LeftButton);
    EXPECT_FALSE(back->isOpen());
    waitForRow(back);
    EXPECT_TRUE(back->linesBox()->isHidden());
}

// Of the three items one is on, one can't be switched here and one is already off. Switching the
// group off therefore reaches the engine as "a off" and nothing else.
TEST_F(StartupViewTest, switchesGoThroughTheModelWithTheTogglableItemsAndTheirNames)
{
    StartupItem fixed = vendorItem("f", "Acme Fixed", "Acme");
    fixed.canToggleHere = false;
    StartupItem second = vendorItem("b", "Acme Beta", "Acme");
    second.enabled = false;
    load({vendorItem("a", "Acme Agent", "Acme"), fixed, second});

    StartupRow *acme = row(view().loginSection(), "vendor:acme");
    ASSERT_TRUE(acme->toggle());
    EXPECT_TRUE(acme->toggle()->isChecked());
    acme->toggle()->click();
    // Has to be read before finish(): the spinner replaces the switch only as long as the engine
    // works.
    EXPECT_EQ(acme->shownTrailing().kind, StartupRow::Trailing::Kind::spinner) << "busy while it switches";
    finish();
    EXPECT_EQ(startup->switched, QStringList{"a off"}) << "only togglable items that differ";
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(model->toast()->text, "Acme won't start on its own from now on.");

    // The row is looked up again after the reload. Its lines are in the order Agent, Beta, Fixed,
    // although the items were loaded with Fixed second.
    acme = row(view().loginSection(), "vendor:acme");
    acme->setOpen(true);
    ASSERT_EQ(acme->lines().size(), 3u);
    StartupItemLine *beta = acme->lines()[1];
    ASSERT_EQ(beta->item().id, "b");
    ASSERT_TRUE(beta->toggle());
    EXPECT_FALSE(beta->toggle()->isChecked());
    beta->toggle()->click();
    // Asks the row for its line again and doesn't go through beta, so the check holds whether the
    // row keeps its line or replaces it.
    EXPECT_TRUE(acme->lines()[1]->spinner()) << "the line shows the spinner while its item switches";
    finish();
    EXPECT_EQ(startup->switched, (QStringList{"a off", "b on"}));
    // A single line's message names the item, where the group's switch named the group.
    EXPECT_EQ(model->toast()->text, "Acme Beta will start on its own again.");

    // An item that can't be switched here has a link instead of a switch, and it leads to the
    // login items settings.
    StartupItemLine *fixedLine = row(view().loginSection(), "vendor:acme")->lines()[2];
    ASSERT_EQ(fixedLine->item().id, "f");
    ASSERT_TRUE(fixedLine->link());
    QTest::mouseClick(fixedLine->link(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"login items"});
}

TEST_F(StartupViewTest, aFlipTheModelHasNothingToDoForGoesBack)
{
    // On because of an item that can't be switched here; the one that can is off already.
    StartupItem fixed = vendorItem("f", "Acme Fixed", "Acme");
    fixed.canToggleHere = false;
    StartupItem off = vendorItem("o", "Acme Off", "Acme");
    off.enabled = false;
    load({fixed, off});
    StartupRow *acme = row(view().loginSection(), "vendor:acme");
    ASSERT_TRUE(acme->toggle());
    ASSERT_TRUE(acme->toggle()->isChecked());
    // The click itself turns the switch off. The one item that can be switched is off already, so
    // the engine gets no call, and without being put back the switch would claim that the group is
    // off.
    acme->toggle()->click();
    finish();
    EXPECT_TRUE(startup->switched.isEmpty());
    ASSERT_TRUE(acme->toggle());
    EXPECT_TRUE(acme->toggle()->isChecked()) << "the group still starts on its own";
}

// Both ways of removing ask first. The agent and the daemon have the same vendor and are both
// missing, so they make one group with two leftovers, and both dialogs name that group.
TEST_F(StartupViewTest, removeAndCleanUpTakeEveryLeftoverItemAfterAsking)
{
    load({missingItem(vendorItem("a", "Gone Agent", "Gone")),
          missingItem(vendorItem("b", "Gone Daemon", "Gone", Kind::daemon)), vendorItem("k", "Kept", "Kept")});
    StartupRow *gone = row(view().leftoverSection(), "vendor:gone");
    ASSERT_TRUE(gone->removeButton());
    EXPECT_EQ(gone->usageLabel()->isHidden(), true);
    EXPECT_FALSE(view().cleanUpButton()->isHidden());
    EXPECT_EQ(view().cleanUpButton()->text(), "Clean Up 2 Leftovers");

    // The answers are used in turn: the first dialog, from Clean Up, is cancelled, and the second,
    // from the row's own button, is confirmed.
    dialogs->answers = {false, true};
    QTest::mouseClick(view().cleanUpButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].title, "Remove Gone's leftovers?");
    EXPECT_TRUE(startup->removed.isEmpty()) << "cancelled";

    QTest::mouseClick(gone->removeButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[1].title, "Remove Gone's leftovers?");
    // Checked before finish(), while the removal still runs; afterwards the row is no longer in
    // the list.
    EXPECT_EQ(gone->shownTrailing().kind, StartupRow::Trailing::Kind::spinner) << "busy replaces Remove";
    finish();
    // One entry with both ids: the group is removed in a single call to the engine, not item by
    // item.
    EXPECT_EQ(startup->removed, QStringList{"a,b"});
    // The two leftovers were all there was to clean up, so the section and the button go together,
    // and the kept item is unaffected.
    EXPECT_TRUE(view().leftoverSection()->isHidden());
    EXPECT_TRUE(view().cleanUpButton()->isHidden());
}

TEST_F(StartupViewTest, readAgainForcesALoadAndWaitsWhileOneRuns)
{
    load({vendorItem("a", "Acme Agent", "Acme")});
    const int loads = startup->loadCount();
    // The gate has to be set before the click. It holds the load open, so the disabled button can
    // be checked without racing against the end of the load.
    auto gate = startup->gateNextLoad();
    QTest::mouseClick(view().readAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(model->startupLoading());
    EXPECT_FALSE(view().readAgainButton()->isEnabled());
    EXPECT_EQ(view().readAgainButton()->toolTip(), "Read again");
    gate->open();
    finish();
    // The list was read just before, and merely showing the page would have kept it. The button
    // must load all the same.
    EXPECT_EQ(startup->loadCount(), loads + 1) << "forced although the list was fresh";
    EXPECT_TRUE(view().readAgainButton()->isEnabled());
}

// An empty list means two things, not read yet or nothing found, and the page shows a different
// line for each. The loading line must stay from the start until the first load ends, and not
// flash the other message in between.
TEST_F(StartupViewTest, anEmptyListReadsAsLoadingOnlyUntilALoadHasEnded)
{
    EXPECT_EQ(view().headline()->text(), "Startup");
    EXPECT_EQ(view().runningLine()->text(), " ");
    EXPECT_FALSE(view().loadingLine()->isHidden()) << "before the first load";
    EXPECT_TRUE(view().messageLine()->isHidden());

    // Holds the first load so that the state during it can be seen. The list has never been read,
    // so a load that runs only when the list is stale starts here too.
    auto gate = startup->gateNextLoad();
    model->loadStartup(AppModel::Reload::ifStale, {});
    EXPECT_FALSE(view().loadingLine()->isHidden());
    gate->open();
    finish();
    EXPECT_TRUE(view().loadingLine()->isHidden()) << "a completed load that found nothing";
    EXPECT_FALSE(view().messageLine()->isHidden());
    EXPECT_EQ(view().messageLine()->text(), "Nothing starts on its own.");
    EXPECT_TRUE(view().accessNote()->isHidden());
    for (StartupSection *section : {view().loginSection(), view().leftoverSection(), view().everyoneSection()})
        EXPECT_TRUE(section->isHidden());

    load({vendorItem("a", "Acme Agent", "Acme")});
    // The search text has a tag, a placeholder and a quotation mark like those the message puts
    // around it. All of it must appear as typed.
    page->searchChanged("<b>%1</b> \u201cx");
    EXPECT_EQ(view().messageLine()->text(), "Nothing matches \u201c<b>%1</b> \u201cx\u201d.");
    EXPECT_EQ(view().messageLine()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view().headline()->text(), "1 things start on their own") << "the summary counts the whole list";
}

// Both cards need a reason and a system that has the feature. The test first sets the reasons
// alone, then adds the features, and then walks through the card's two states.
TEST_F(StartupViewTest, cardsAboutReadingLoginItemsShowOnlyWhereTheSystemHasThem)
{
    load({vendorItem("a", "Acme Agent", "Acme")});
    model->setStartupFullyReadable(false);
    model->setLoginItemsDenied(true);
    EXPECT_TRUE(view().permissionCard()->isHidden()) << "nothing to ask for here";
    EXPECT_TRUE(view().accessNote()->isHidden());

    startup->answers.hasBackgroundTaskDatabase = true;
    startup->answers.loginItemsNeedConsent = true;
    // Changing the fake engine's answers tells nobody, so the page has to be asked to work out its
    // state again.
    view().reevaluate();
    EXPECT_FALSE(view().permissionCard()->isHidden());
    EXPECT_EQ(view().permissionTitle()->text(), "See the apps that open when you log in") << "not yet allowed";
    EXPECT_FALSE(view().accessNote()->isHidden());

    const int loads = startup->loadCount();
    // The same button does two things. While reading isn't allowed yet, it stores the permission
    // and loads again; access is still denied, so the card then changes to its denied texts.
    QTest::mouseClick(view().permissionButton(), Qt::LeftButton);
    EXPECT_EQ(stored(SettingsKeys::loginItemsAllowed), std::optional<QVariant>(true));
    EXPECT_EQ(view().permissionTitle()->text(), "Apps that open at login are hidden") << "still denied";
    EXPECT_EQ(view().permissionButton()->text(), "Open Automation Settings");
    finish();
    EXPECT_EQ(startup->loadCount(), loads + 1);
    // Sets both flags again so that the clicks below don't depend on what the finished load
    // reported about access.
    model->setLoginItemsDenied(true);
    model->setStartupFullyReadable(false);
    // In the denied state the button no longer loads anything and opens the automation settings.
    // The access note has its own button for the disk access settings.
    QTest::mouseClick(view().permissionButton(), Qt::LeftButton);
    QTest::mouseClick(view().openSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{"automation", "full disk access"}));

    // The choice is stored in the settings as well as hiding the note. The page isn't on screen in
    // this test, so the note goes at once, without a fold.
    QTest::mouseClick(view().notNowButton(), Qt::LeftButton);
    EXPECT_EQ(stored(SettingsKeys::hideStartupAccessNote), std::optional<QVariant>(true));
    EXPECT_TRUE(view().accessNote()->isHidden());
}

// The pid comes from the startup list and the memory from the sampler's snapshots. Until a
// snapshot has pid 300 the row can say just "Running"; once one arrives, the 64 MiB are added to
// the same row without reloading the list.
TEST_F(StartupViewTest, usageFollowsTheTicksWhileThePageShows)
{
    StartupItem agent = vendorItem("a", "Acme Agent", "Acme");
    agent.runningPids = {300};
    load({agent});
    view().show();
    StartupRow *acme = row(view().loginSection(), "vendor:acme");
    EXPECT_EQ(acme->usageLabel()->text(), "Running");

    Snapshot snapshot;
    ProcSample process(300, 1, 1000, "me", "acme-agent", std::nullopt, 300, 1.7e9, false, true, true);
    process.memory = 64ull << 20;
    snapshot.processes = {process};
    sampler->deliver(snapshot);
    EXPECT_EQ(acme->usageLabel()->text(), "Running, " + Format::bytes(64ull << 20));
    EXPECT_FALSE(acme->usageLabel()->isHidden());
}

TEST_F(StartupViewTest, textsFromOutsideShowLiterallyAndShortenToFit)
{
    StartupItem fixed = vendorItem("f", "Fixed", "Acme <b>%1</b>");
    fixed.canToggleHere = false;
    fixed.toggleNote = "Set in <b>/etc/xdg</b> & elsewhere";
    load({fixed});
    // The id is made from the vendor's name in lower case, and the tag and the placeholder go into
    // it unchanged.
    StartupRow *acme = row(view().loginSection(), "vendor:acme <b>%1</b>");
    ASSERT_TRUE(acme);
    ASSERT_TRUE(acme->link());
    // Qt guesses whether a tooltip is rich text and would render the "<b>" in the note. It is
    // therefore converted first, which turns it into "&lt;b&gt;" and shows it literally. The
    // labels need no such step, since they are set to plain text.
    EXPECT_EQ(acme->link()->toolTip(), Qt::convertFromPlainText(*fixed.toggleNote, Qt::WhiteSpaceNormal));
    EXPECT_TRUE(acme->link()->toolTip().contains("&lt;b&gt;"));
    EXPECT_EQ(acme->nameLabel()->fullText(), "Acme <b>%1</b>");
    EXPECT_EQ(acme->subtitleLabel()->fullText(), "Acme <b>%1</b>. Runs in the background");
    EXPECT_EQ(acme->subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(acme->nameLabel()->textFormat(), Qt::PlainText);

    // The vendor's name has 176 characters and the path 160, far too long for a page 520 pixels
    // wide. The second item has the same vendor, so the group has two items and can be opened.
    StartupItem longName = vendorItem("l", "Long", QString("Very Long Vendor Name ").repeated(8));
    longName.label = "/opt/" + QString("deep/").repeated(30) + "agent";
    load({longName, vendorItem("m", "Other", QString("Very Long Vendor Name ").repeated(8))});
    view().resize(520, 600);
    view().show();
    StartupRow *wide = view().loginSection()->rows().front();
    wide->setOpen(true);
    waitForRow(wide);
    // The labels shorten to the width they are given, so the layout has to be finished before
    // their texts are read.
    QApplication::processEvents();
    EXPECT_LE(view().widget()->width(), view().viewport()->width()) << "a long name doesn't widen the page";
    // text() is the shortened form and fullText() the whole one. A name is cut at its end, a path
    // in the middle, so that the folder it starts in and the program's name both stay.
    EXPECT_TRUE(wide->nameLabel()->text().endsWith(QChar(0x2026)));
    const QString path = wide->lines()[0]->sublineLabel()->text();
    EXPECT_TRUE(path.startsWith("/opt/") && path.endsWith("agent") && path.contains(QChar(0x2026)))
        << "both ends of a path stay: " << path.toStdString();
}

// Beta goes and Delta comes in the same change. Until both folds end, the section holds four rows:
// three listed, and the leaving one kept apart in leavingRows().
TEST_F(StartupViewTest, rowsOfItemsThatComeAndGoFoldInAndOutWhereTheyStandWhileThePageShows)
{
    load({vendorItem("a", "Acme", "Acme"), vendorItem("b", "Beta", "Beta"), vendorItem("g", "Gamma", "Gamma")});
    view().resize(700, 600);
    view().show();
    QApplication::processEvents();
    StartupSection *login = view().loginSection();
    // The row is deleted once it has folded away. A QPointer turns null then, which the test uses
    // to prove the deletion; a plain pointer would be left dangling.
    const QPointer<StartupRow> beta = row(login, "vendor:beta");
    StartupRow *gamma = row(login, "vendor:gamma");
    // Measured on a row at rest, before the change, as the height that a growing or shrinking row
    // has to stay below.
    const int full = gamma->height();

    model->setStartupItems(
        {vendorItem("a", "Acme", "Acme"), vendorItem("d", "Delta", "Delta"), vendorItem("g", "Gamma", "Gamma")});
    // Read right after the change, before any events run, so the folds are still at their
    // beginning.
    EXPECT_TRUE(login->isAnimating());
    ASSERT_EQ(login->rows().size(), 3u) << "the listed groups only";
    StartupRow *delta = row(login, "vendor:delta");
    ASSERT_TRUE(delta);
    EXPECT_TRUE(delta->fold().isRunning());
    EXPECT_LT(delta->height(), full) << "a row that came grows in";
    ASSERT_EQ(login->leavingRows(), std::vector<StartupRow *>{beta.data()}) << "the row that went, still there";
    EXPECT_FALSE(beta->fold().isShown());
    EXPECT_TRUE(beta->isVisible());
    EXPECT_EQ(row(login, "vendor:gamma"), gamma) << "rows that stay are kept";

    // Partway, each row stands right below the one before, the leaving one where it stood.
    beta->fold().animation()->setCurrentTime(beta->fold().animation()->duration() / 3);
    // Both folds are set to a third of their time by hand, so the places are compared at a known
    // moment and not at one that depends on the speed of the machine.
    delta->fold().animation()->setCurrentTime(delta->fold().animation()->duration() / 3);
    StartupRow *acme = row(login, "vendor:acme");
    const std::vector<StartupRow *> order{acme, beta.data(), delta, gamma};
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i]->y(), order[i - 1]->geometry().bottom() + 2) << "row " << i;
    EXPECT_GT(beta->height(), 0);
    EXPECT_LT(beta->height(), full);

    end(beta->fold());
    end(delta->fold());
    EXPECT_FALSE(login->isAnimating());
    EXPECT_TRUE(login->leavingRows().empty());
    EXPECT_EQ(delta->height(), full);
    // The effect a row carries while it folds has to be taken off at the end, so that a finished
    // row is drawn like the others.
    EXPECT_EQ(delta->graphicsEffect(), nullptr);
    EXPECT_EQ(gamma->y(), delta->geometry().bottom() + 2);
    // Deletions requested through deleteLater() wait in the event queue, and processEvents()
    // doesn't reliably carry them out from inside a test. Sending them explicitly makes the next
    // check certain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(beta.isNull()) << "let go of once folded away";

    // A search changes what shows without moving anything; so does a reload of the same items.
    page->searchChanged("acme");
    EXPECT_FALSE(login->isAnimating());
    EXPECT_TRUE(login->leavingRows().empty());
    page->searchChanged("");
    // Delta's item has a new kind, but the ids of the groups are the same. Rows fold by the id of
    // their group, so a change inside a group moves nothing.
    model->setStartupItems({vendorItem("a", "Acme", "Acme"), vendorItem("d", "Delta", "Delta", Kind::appAgent),
                            vendorItem("g", "Gamma", "Gamma")});
    EXPECT_FALSE(login->isAnimating());

    // Out of sight the page changes at once.
    view().hide();
    // Two groups go and one comes, which would start three folds on a page in view. With the page
    // hidden the list is simply replaced, and no leaving rows are kept.
    model->setStartupItems({vendorItem("a", "Acme", "Acme"), vendorItem("z", "Zeta", "Zeta")});
    EXPECT_FALSE(login->isAnimating());
    EXPECT_TRUE(login->leavingRows().empty());
}

// When a whole section comes or goes, the section folds as one piece and its rows stay still
// inside it. The same kind of fold serves the message line and the Clean Up button.
TEST_F(StartupViewTest, sectionsAndLinesThatComeAndGoFoldWithTheirRowsAndTheHeadlineRolls)
{
    load({vendorItem("a", "Acme", "Acme")});
    view().resize(700, 600);
    view().show();
    QApplication::processEvents();
    StartupSection *login = view().loginSection();
    StartupSection *everyone = view().everyoneSection();
    FoldAnimation *loginFold = FoldAnimation::of(login);
    FoldAnimation *everyoneFold = FoldAnimation::of(everyone);
    // The folds are dereferenced from here on, so the test stops if either widget has none.
    ASSERT_TRUE(loginFold && everyoneFold);
    EXPECT_EQ(view().headline()->text(), "1 things start on their own");

    // Both daemons have the vendor Store, so the headline counts two things while the section has
    // one row. The login section loses its only group in the same step.
    model->setStartupItems(
        {vendorItem("s", "Store", "Store", Kind::daemon), vendorItem("t", "Store Two", "Store", Kind::daemon)});
    EXPECT_EQ(view().headline()->text(), "2 things start on their own");
    EXPECT_TRUE(view().headline()->isRolling());
    EXPECT_TRUE(loginFold->isRunning());
    EXPECT_FALSE(loginFold->isShown());
    // The old row has to stay until the section is gone, or an empty box would fold away. It is
    // dropped when the fold ends, as the check after end() shows.
    EXPECT_EQ(login->rows().size(), 1u) << "a section folds away with the rows it had";
    EXPECT_TRUE(everyoneFold->isRunning());
    EXPECT_TRUE(everyoneFold->isShown());
    EXPECT_EQ(everyone->rows().size(), 1u) << "one that comes in brings its rows";
    EXPECT_FALSE(everyone->isAnimating()) << "its rows don't fold in on their own";

    end(*loginFold);
    end(*everyoneFold);
    EXPECT_TRUE(login->isHidden());
    EXPECT_TRUE(login->rows().empty());
    EXPECT_FALSE(everyone->isHidden());
    // Folding limits the height of the section. Unless the limit is lifted at the end, rows that
    // come later or are opened would be cut off.
    EXPECT_EQ(everyone->maximumHeight(), QWIDGETSIZE_MAX);

    // Emptied: the loading line, or what a finished load says, folds in.
    model->setStartupItems({});
    FoldAnimation *message = FoldAnimation::of(view().messageLine());
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isRunning());
    EXPECT_EQ(view().messageLine()->text(), "Nothing starts on its own.");
    end(*message);
    // The section that just came in now folds out again. It is hidden only at the end of that
    // fold, so the fold is finished before the check.
    end(*everyoneFold);
    EXPECT_TRUE(everyone->isHidden());
    EXPECT_FALSE(view().messageLine()->isHidden());

    // Leftovers arrive: the Clean Up button comes in with them.
    FoldAnimation *cleanUp = FoldAnimation::of(view().cleanUpButton());
    ASSERT_TRUE(cleanUp);
    EXPECT_TRUE(view().cleanUpButton()->isHidden());
    // A single missing item fills the leftovers section and gives the button something to do, so
    // the button's fold runs towards shown.
    model->setStartupItems({missingItem(vendorItem("g", "Gone Agent", "Gone"))});
    EXPECT_TRUE(cleanUp->isRunning());
    EXPECT_TRUE(cleanUp->isShown());
    end(*cleanUp);
    EXPECT_FALSE(view().cleanUpButton()->isHidden());
}

// The features are set before the load, so the page takes them into account when the list arrives.
// In contrast to the test of the cards, the page is on screen here, so the note has to fold.
TEST_F(StartupViewTest, notNowFoldsTheAccessNoteAway)
{
    startup->answers.hasBackgroundTaskDatabase = true;
    startup->answers.loginItemsNeedConsent = true;
    load({vendorItem("a", "Acme Agent", "Acme")});
    model->setStartupFullyReadable(false);
    view().resize(700, 600);
    view().show();
    QApplication::processEvents();
    ASSERT_TRUE(view().accessNote()->isVisible());

    QTest::mouseClick(view().notNowButton(), Qt::LeftButton);
    FoldAnimation *fold = FoldAnimation::of(view().accessNote());
    EXPECT_TRUE(fold->isRunning());
    // The note stays visible while it shrinks and is hidden when the fold ends. Hiding it at the
    // click would make the rows below jump.
    EXPECT_TRUE(view().accessNote()->isVisible());
    end(*fold);
    EXPECT_TRUE(view().accessNote()->isHidden());
}

} // namespace
