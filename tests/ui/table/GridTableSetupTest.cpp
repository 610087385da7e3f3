#include "support/Contrast.h"
#include "support/GridFixture.h"
#include "support/Patience.h"

#include "platform/SettingsKeys.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"
#include "ui/table/GridHeaderView.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>

using namespace corvint;
using namespace corvint::test;

namespace {

class GridTableSetupTest : public GridFixture {
protected:
    GridHeaderView &header() { return static_cast<GridHeaderView &>(*outline().header()); }
    int logical(const QString &id) const
    {
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
            if (table->columns[i].id == id)
                return int(i);
        }
        return -1;
    }
    bool hidden(const QString &id) { return header().isSectionHidden(logical(id)); }
    QStringList menuItems()
    {
        QMenu menu;
        table->fillColumnMenu(&menu);
        QStringList out;
        for (QAction *action : menu.actions())
            out.append(action->data().toString() + (action->isChecked() ? "+" : "-"));
        return out;
    }
    // Waits for the settings to hold a key, as a resize's delayed save writes it.
    bool waitForSetting(const QString &key)
    {
        QElapsedTimer waited;
        waited.start();
        while (!settings->object(key) && waited.elapsed() < test::patienceMs)
            QTest::qWait(20);
        return settings->object(key).has_value();
    }
    QRect rowRect(const QString &id) { return outline().visualRect(indexOf(id)); }
    // A double-click as the window system delivers one: a click, then the second press as a double-click.
    void doubleClick(const QString &id)
    {
        const QPoint at = rowRect(id).center();
        QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(outline().viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(GridTableSetupTest, HeaderHeightAndSummariesKeptWhateverTheHeight)
{
    for (const bool summaries : {true, false}) {
        make(true, false, summaries);
        table->setSummaries({{"value", {"42%", 0.95}}});
        show();
        EXPECT_EQ(outline().header()->height(), summaries ? 52 : 34);
        EXPECT_FALSE(header().cell(1).summary) << "summaries before the view loaded are lost";

        table->setSummaries({{"value", {"42%", 0.95}}, {"unknown", {"1", std::nullopt}}});
        EXPECT_EQ(header().cell(1).summary, QString("42%"));
        EXPECT_EQ(header().cell(1).intensity, 0.95);
        EXPECT_FALSE(header().cell(3).summary);
        const QImage with = outline().header()->grab().toImage();
        table->setSummaries({});
        EXPECT_FALSE(header().cell(1).summary);
        const QImage without = outline().header()->grab().toImage();
        EXPECT_EQ(with != without, summaries) << "only the tall header draws its summaries";
    }
}

TEST_F(GridTableSetupTest, HiddenColumnsFromTheSavedListOrTheDefaults)
{
    const struct {
        const char *json;
        QStringList hidden;
    } cases[] = {
        {"{}", {"kind"}},
        {R"({"hidden.fixture": []})", {}},
        {R"({"hidden.fixture": ["pid", "name", "bogus", "pid"]})", {"pid"}},
        {R"({"hidden.fixture": "pid"})", {"kind"}},
        {R"({"hidden.fixture": ["pid", 3]})", {"kind"}},
        {"not json at all", {"kind"}},
    };
    for (const auto &c : cases) {
        settings.reset();
        writeSettings(c.json);
        make();
        show();
        QStringList hiddenNow;
        for (const GridColumn &column : table->columns) {
            if (hidden(column.id))
                hiddenNow.append(column.id);
        }
        EXPECT_EQ(hiddenNow, c.hidden) << c.json;
    }
}

TEST_F(GridTableSetupTest, ColumnMenuLeavesOutTheFirstColumnAndHidingSavesEveryHiddenColumn)
{
    std::vector<GridColumn> columns = fixtureColumns();
    columns[0].canHide = true;
    make(true, false, false, columns);
    show();
    EXPECT_EQ(menuItems(), QStringList({"value+", "kind-", "pid+"}));

    const int firstBefore = header().sectionSize(0);
    table->toggleColumn("pid");
    EXPECT_TRUE(hidden("pid"));
    EXPECT_EQ(settings->stringList(SettingsKeys::hiddenColumns(QStringLiteral("fixture"))),
              QStringList({"kind", "pid"}));
    EXPECT_EQ(header().sectionSize(0), firstBefore + 64) << "the first column takes the room";
    EXPECT_EQ(menuItems(), QStringList({"value+", "kind-", "pid-"}));

    table->toggleColumn("kind");
    EXPECT_EQ(settings->stringList(SettingsKeys::hiddenColumns(QStringLiteral("fixture"))), QStringList({"pid"}));
    // The first column and unknown ids change nothing.
    table->toggleColumn("name");
    table->toggleColumn("nothing");
    EXPECT_FALSE(hidden("name"));
    EXPECT_EQ(settings->stringList(SettingsKeys::hiddenColumns(QStringLiteral("fixture"))), QStringList({"pid"}));
}

TEST_F(GridTableSetupTest, HeaderClicksSortTheColumnsFirstWayThenFlip)
{
    make();
    show();
    table->update({row("a", 1), row("b", 3), row("c", 2)});
    const auto click = [&](const QString &id) {
        const int section = logical(id);
        const QPoint at(header().sectionViewportPosition(section) + header().sectionSize(section) / 2,
                        header().height() / 2);
        QTest::mouseClick(header().viewport(), Qt::LeftButton, {}, at);
    };
    // "pid" sorts descending first; its keys are the ids here.
    click("pid");
    EXPECT_EQ(table->sortColumn(), "pid");
    EXPECT_FALSE(table->sortAscending());
    EXPECT_EQ(shown(), "c b a");
    EXPECT_EQ(header().cell(logical("pid")).sortAscending, false);
    EXPECT_FALSE(header().cell(logical("value")).sortAscending);
    click("pid");
    EXPECT_TRUE(table->sortAscending());
    EXPECT_EQ(shown(), "a b c");
    click("name");
    EXPECT_EQ(table->sortColumn(), "name");
    EXPECT_TRUE(table->sortAscending());
}

TEST_F(GridTableSetupTest, ColumnWidthsStayWithinEachColumnsBounds)
{
    make();
    show();
    header().resizeSection(logical("value"), 5000);
    EXPECT_EQ(header().sectionSize(logical("value")), 600);
    header().resizeSection(logical("value"), 3);
    EXPECT_EQ(header().sectionSize(logical("value")), 44);
    header().resizeSection(0, 5000);
    EXPECT_EQ(header().sectionSize(0), 2000);
}

TEST_F(GridTableSetupTest, SavedLayoutRestoresOrderAndWidthsAndSurvivesNonsense)
{
    make();
    show();
    header().moveSection(header().visualIndex(logical("pid")), 1);
    header().resizeSection(logical("value"), 120);
    ASSERT_TRUE(waitForSetting(SettingsKeys::columnLayout(QStringLiteral("fixture"))));
    const QVariantMap saved = settings->object(SettingsKeys::columnLayout(QStringLiteral("fixture")))->toMap();
    const QVariantList list = saved.value("columns").toList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1].toMap().value("id"), "pid");
    EXPECT_EQ(list[2].toMap().value("width").toInt(), 120);

    settings.reset();
    make();
    show();
    EXPECT_EQ(header().visualIndex(logical("pid")), 1);
    EXPECT_EQ(header().sectionSize(logical("value")), 120);

    const char *nonsense[] = {
        R"({"grid.fixture.v3": "columns"})",
        R"({"grid.fixture.v3": {"columns": 7}})",
        R"({"grid.fixture.v3": {"columns": [1, "x", {"id": 5}, {"id": "bogus", "width": 80},
            {"id": "value", "width": -1e308}, {"id": "pid", "width": 1e308}, {"id": "name", "width": "wide"},
            {"id": "pid", "width": true}]}})",
    };
    for (const char *json : nonsense) {
        settings.reset();
        writeSettings(json);
        make();
        show();
        EXPECT_EQ(header().logicalIndex(0), 0) << json;
        for (int i = 0; i < 4; ++i) {
            const int size = header().sectionSize(i);
            if (header().isSectionHidden(i))
                continue;
            EXPECT_GE(size, int(table->columns[std::size_t(i)].minWidth)) << json;
            EXPECT_LE(size, i == 0 ? 2000 : 600) << json;
        }
    }
}

TEST_F(GridTableSetupTest, RightClickSelectsTheRowAloneOrKeepsASelectionAndSectionsGiveNoMenu)
{
    make();
    show();
    std::vector<QString> asked;
    source.menus = [&](const NodeList &nodes) {
        asked.push_back(ids(nodes));
        return std::make_unique<QMenu>();
    };
    table->update({section("s", {row("a", 1), row("b", 2), row("c", 3)})});
    selectIDs({"a", "c"});

    EXPECT_TRUE(outline().menuFor(rowRect("c").center()));
    EXPECT_EQ(asked.back(), "a c");
    EXPECT_TRUE(outline().menuFor(rowRect("b").center()));
    EXPECT_EQ(asked.back(), "b");
    EXPECT_EQ(ids(table->selectedNodes()), "b");
    asked.clear();
    EXPECT_FALSE(outline().menuFor(rowRect("s").center()));
    EXPECT_FALSE(outline().menuFor(QPoint(5, outline().viewport()->height() - 2)));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ids(table->selectedNodes()), "b");
}

TEST_F(GridTableSetupTest, DoubleClickTogglesASectionAndReportsARow)
{
    make();
    show();
    std::vector<QString> clicked;
    QObject::connect(table.get(), &GridTableController::rowDoubleClicked,
                     [&](const GridNode::Ptr &node) { clicked.push_back(node->id); });
    table->update({section("s", {row("a", 1)}), row("g", 2, {row("m", 1)})});
    doubleClick("s");
    EXPECT_FALSE(outline().isExpanded(indexOf("s")));
    EXPECT_TRUE(table->collapsedSections().contains("s"));
    doubleClick("s");
    EXPECT_TRUE(outline().isExpanded(indexOf("s")));
    EXPECT_TRUE(clicked.empty());
    doubleClick("g");
    EXPECT_EQ(clicked, std::vector<QString>{"g"});
    EXPECT_FALSE(outline().isExpanded(indexOf("g"))) << "a row's double-click goes to the page only";

    // Sections are never selected by clicking.
    QTest::mouseClick(outline().viewport(), Qt::LeftButton, {}, rowRect("s").center());
    EXPECT_TRUE(outline().selectionModel()->selectedRows().isEmpty());
}

TEST_F(GridTableSetupTest, SelectByIdExpandsItsAncestorsAndScrollsToIt)
{
    make();
    show();
    std::vector<QString> &reports = recordSelectionReports();
    NodeList rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(row(QString("r%1").arg(i, 2, 10, QChar('0')), i));
    rows.push_back(row("z", 100, {row("inner", 1, {row("deep", 1)})}));
    table->update({section("s", std::move(rows))});
    outline().collapse(indexOf("s"));
    selectIDs({"r01"});

    table->select("deep");
    EXPECT_TRUE(outline().isExpanded(indexOf("s")));
    EXPECT_TRUE(outline().isExpanded(indexOf("z")));
    EXPECT_TRUE(outline().isExpanded(indexOf("inner")));
    EXPECT_TRUE(table->expandedIDs().contains("inner"));
    EXPECT_FALSE(table->collapsedSections().contains("s"));
    EXPECT_EQ(ids(table->selectedNodes()), "deep");
    EXPECT_EQ(reports.back(), "deep");
    EXPECT_GT(outline().verticalScrollBar()->value(), 0);
    EXPECT_GE(rowRect("deep").top(), 0);
    EXPECT_LT(rowRect("deep").top(), outline().viewport()->height());

    table->select("nowhere");
    EXPECT_EQ(ids(table->selectedNodes()), "deep");
}

TEST_F(GridTableSetupTest, ARowSelectedByIdStaysInSightWhileTheTableTakesASmallerSize)
{
    make();
    show();
    NodeList rows;
    for (int i = 0; i < 80; ++i)
        rows.push_back(row(QString("r%1").arg(i, 2, 10, QChar('0')), i));
    table->update(std::move(rows));
    const auto inSight = [&](const QString &id) {
        const QRect r = rowRect(id);
        return r.top() >= 0 && r.bottom() < outline().viewport()->height();
    };

    // As "Go to Details" does while the window comes up: the table is laid out at one size, then shown smaller.
    table->select("r60");
    table->view()->resize(800, 260);
    QApplication::processEvents();
    EXPECT_TRUE(inSight("r60")) << rowRect("r60").top() << " of " << outline().viewport()->height();
    table->view()->resize(800, 140);
    QApplication::processEvents();
    EXPECT_TRUE(inSight("r60"));

    // Once the user scrolls away, the table no longer brings it back.
    outline().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    table->view()->resize(800, 200);
    QApplication::processEvents();
    EXPECT_FALSE(inSight("r60"));
    EXPECT_TRUE(inSight("r00"));
}

TEST_F(GridTableSetupTest, TypingSelectsARowByItsTextAndNeverASection)
{
    make();
    show();
    source.typeSelect = [](const GridNode &node) { return std::optional<QString>(node.id.toUpper()); };
    table->update({section("beta section", {row("alpha", 1), row("beta", 2), row("gamma", 3)})});
    outline().keyboardSearch("BE");
    EXPECT_EQ(ids(table->selectedNodes()), "beta");
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    outline().keyboardSearch("g");
    EXPECT_EQ(ids(table->selectedNodes()), "gamma");
}

TEST_F(GridTableSetupTest, EmptyMessageIsPlainTextAndChangesAtOnce)
{
    make();
    show();
    table->update({});
    EXPECT_FALSE(table->emptyLabel()->isHidden());
    table->setEmptyMessage("No processes match “<img src=x>”.");
    EXPECT_EQ(table->emptyLabel()->text(), "No processes match “<img src=x>”.");
    EXPECT_EQ(table->emptyLabel()->textFormat(), Qt::PlainText);
    const QRect canvas = table->view()->rect();
    EXPECT_EQ(table->emptyLabel()->geometry().center().y(), canvas.center().y() + 10);
}

TEST_F(GridTableSetupTest, APageThatDeletesTheCanvasFirstLeavesAWorkingTable)
{
    make();
    show();
    table->update({row("a", 1), row("b", 2)});
    delete table->view();
    table->update({row("a", 1), row("c", 3)});
    show();
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(outline().model(), table->model());
    delete table->view();
    table.reset();
}

TEST_F(GridTableSetupTest, RoundedEdgeStaysOverRepaintedRowsAndTakesTheAppearance)
{
    for (const bool dark : {false, true}) {
        Appearance::shared().setOverride(dark);
        make();
        QWidget *canvas = show();
        table->update({row("a", 1), row("b", 2), row("c", 3)});
        QApplication::processEvents();
        const QRect frame = outline().geometry();
        const QColor canvasColour = Theme::canvas().resolve(canvas);
        const auto check = [&](const char *when) {
            const QImage image = canvas->grab().toImage();
            const QColor corner = image.pixelColor(frame.topLeft());
            const QColor side = image.pixelColor(frame.left(), frame.center().y());
            const QColor inside = image.pixelColor(frame.left() + 6, frame.center().y());
            EXPECT_EQ(corner, canvasColour) << when << (dark ? ", dark" : ", light");
            EXPECT_NE(side, inside) << "the hairline along the side, " << when << (dark ? ", dark" : ", light");
        };
        check("first paint");
        // A row repaints alone, as an update does: the edge over it is drawn again from what it kept.
        cellVersion = 2;
        table->update({row("a", 1), row("b", 2), row("c", 3)});
        outline().viewport()->update(outline().visualRect(indexOf("b")));
        QApplication::processEvents();
        check("after a row's repaint");
        table.reset();
    }
    Appearance::shared().setOverride(std::nullopt);
}

TEST_F(GridTableSetupTest, ClicksOnTheRoundedEdgeReachTheRowsUnderIt)
{
    make();
    QWidget *canvas = show();
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    QApplication::processEvents();
    // Through the window, as the window system delivers a click: to the widget under the pointer. The edge lies over
    // the whole table.
    const QRect b = rowRect("b");
    const QPoint nearTheSide = outline().viewport()->mapTo(canvas, QPoint(2, b.center().y()));
    const QPoint inTheMiddle = outline().viewport()->mapTo(canvas, b.center());
    for (const QPoint at : {nearTheSide, inTheMiddle}) {
        table->select("a");
        QTest::mouseClick(canvas->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(ids(table->selectedNodes()), "b") << at.x() << "," << at.y();
    }
}

TEST_F(GridTableSetupTest, ScrollBarsFloatOverTheRowsSoALongListKeepsTheColumnsOfAShortOne)
{
    make();
    show();
    table->update({row("a", 1), row("b", 2)});
    QApplication::processEvents();
    const int firstColumn = header().sectionSize(0);
    NodeList many;
    for (int i = 0; i < 200; ++i)
        many.push_back(row(QStringLiteral("r%1").arg(i), i));
    table->update(many);
    QApplication::processEvents();
    ASSERT_GT(outline().verticalScrollBar()->maximum(), 0) << "the long list scrolls";
    EXPECT_EQ(outline().viewport()->width(), outline().width()) << "the scroll bar takes no strip of the width";
    EXPECT_EQ(header().sectionSize(0), firstColumn);
}

TEST_F(GridTableSetupTest, ColumnsWiderThanTheTableScrollSidewaysWithABarInSight)
{
    make();
    QWidget *view = show();
    table->update({row("a", 1), row("b", 2)});
    QScrollBar *bar = outline().horizontalScrollBar();
    const int last = logical("pid");
    const auto lastColumnEnd = [&] { return header().sectionViewportPosition(last) + header().sectionSize(last); };

    // The name column gives way down to its least width; past that the columns run on beyond the table.
    view->resize(240, 300);
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LT(outline().viewport()->geometry().bottom(), bar->mapTo(&outline(), QPoint(0, 0)).y())
        << "a bar of its own below the rows, not one that only flashes over them";
    EXPECT_GT(lastColumnEnd(), outline().viewport()->width());
    bar->setValue(bar->maximum());
    EXPECT_EQ(lastColumnEnd(), outline().viewport()->width()) << "the last column can be reached";

    // Columns that fit leave no bar.
    view->resize(800, 300);
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(lastColumnEnd(), outline().viewport()->width());
}

TEST_F(GridTableSetupTest, TheSidewaysBarsHandleStandsOutFromItsStripInEitherAppearance)
{
    make();
    QWidget *view = show();
    table->update({row("a", 1), row("b", 2)});
    view->resize(240, 300);
    QApplication::processEvents();
    QScrollBar *bar = outline().horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    for (const bool dark : {false, true, false}) {
        Appearance::shared().setOverride(dark);
        QApplication::processEvents();
        for (const bool atEnd : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (atEnd ? ", at the end" : ", at the start"));
            bar->setValue(atEnd ? bar->maximum() : bar->minimum());
            const QImage picture = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Horizontal;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->value();
            option.sliderValue = bar->value();
            option.pageStep = bar->pageStep();
            const QRect handle =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
            ASSERT_FALSE(handle.isEmpty());
            // The handle sits where the view is: at the start at first, at the end at the end.
            EXPECT_EQ(atEnd ? handle.right() : handle.left(), atEnd ? bar->width() - 1 : 0);
            const QColor strip = test::commonest(picture, picture.rect());
            EXPECT_EQ(strip, Theme::card().resolve(bar)) << "the strip is the table's own colour";
            EXPECT_GE(test::contrast(picture.pixelColor(handle.center()), strip), 3.0)
                << picture.pixelColor(handle.center()).name().toStdString() << " on " << strip.name().toStdString();
            // Nothing but the handle stands out: no groove that reads as a second handle.
            int standing = 0;
            for (int y = 1; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (!handle.contains(x, y) && test::contrast(picture.pixelColor(x, y), strip) > 1.3)
                        ++standing;
            EXPECT_EQ(standing, 0);
        }
    }
    Appearance::shared().setOverride(std::nullopt);
}

TEST_F(GridTableSetupTest, ScreenshotsOfATableAndItsEmptyState)
{
    const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        Appearance::shared().setOverride(dark);
        make(false, true, true);
        source.cells = [](const GridNode &node, const QString &column) {
            GridCell cell;
            const double value = std::any_cast<SortKey>(node.payload).asNumber();
            if (column == "name") {
                cell.text = node.id;
                if (node.kind == GridNode::Kind::row)
                    cell.iconSymbol = "gearshape";
            } else if (column == "value") {
                cell.text = QString::number(value, 'f', 1) + " %";
                cell.meter = value / 100;
            } else if (column == "pid") {
                cell.text = QString::number(int(value * 37));
            }
            return cell;
        };
        show();
        table->view()->resize(760, 420);
        table->update({section("Apps", {row("Editor", 41, {row("Editor helper", 3), row("Renderer", 12)}),
                                        row("Browser", 63, {row("Tab", 20)}), row("Terminal", 2)}),
                       section("Background processes", {row("indexer", 7.5), row("sync", 0.4)})});
        table->setSummaries({{"value", {"38%", 0.95}}, {"pid", {"6", std::nullopt}}});
        outline().expand(indexOf("Editor"));
        selectIDs({"Terminal"});
        QApplication::processEvents();
        const QString mode = dark ? "dark" : "light";
        EXPECT_TRUE(table->view()->grab().save(folder + "/grid-table-" + mode + ".png"));

        table->update({});
        table->setEmptyMessage("No processes match “<img src=x>”.");
        QApplication::processEvents();
        EXPECT_TRUE(table->view()->grab().save(folder + "/grid-table-empty-" + mode + ".png"));
    }
    Appearance::shared().setOverride(std::nullopt);
}

} // namespace
