#include "support/GridFixture.h"

#include "ui/kit/TextOrder.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridRowFades.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

class GridTableUpdateTest : public GridFixture {};

TEST_F(GridTableUpdateTest, OrdersByRoundedKeysWithTiesByPlaceThenId)
{
    make();
    // New rows: equal rounded keys go by id, in either direction.
    table->update({row("d", 12.4), row("c", 12.3), row("b", 13), row("a", 12)});
    EXPECT_EQ(shown(), "a c d b");
    // Shown rows with equal rounded keys keep their order at every re-sort; 12 and 13 are put in order.
    clock.advance(3s);
    table->update({row("b", 10.6), row("d", 12.1), row("c", 12.4), row("a", 12.3)});
    EXPECT_EQ(shown(), "b a c d");

    make(false);
    table->update({row("d", 12.4), row("c", 12.3), row("b", 13), row("a", 12)});
    EXPECT_EQ(shown(), "b a c d");
    clock.advance(3s);
    table->update({row("a", 12), row("b", 13), row("c", 12.4), row("d", 12.3)});
    EXPECT_EQ(shown(), "b a c d");

    // Descending over numbers and texts: the texts first.
    make(false);
    table->update({row("n1", 3), textRow("t1", "beta"), row("n2", 7), textRow("t2", "alpha")});
    EXPECT_EQ(shown(), "t1 t2 n2 n1");
    make(true);
    table->update({row("n1", 3), textRow("t1", "beta"), row("n2", 7), textRow("t2", "alpha")});
    EXPECT_EQ(shown(), "n1 n2 t2 t1");
}

TEST_F(GridTableUpdateTest, LevelWithASectionKeepsThePagesOrderAndSortsRowsBelow)
{
    make();
    table->update({section("zApps", {row("b", 2), row("a", 3), row("c", 1)}), row("loose", 0),
                   section("aBackground", {row("y", 9), row("x", 8)})});
    EXPECT_EQ(shown(), "zApps loose aBackground");
    EXPECT_EQ(shown("zApps"), "c b a");
    EXPECT_EQ(shown("aBackground"), "x y");
    // Sections are shown expanded, rows collapsed.
    EXPECT_TRUE(outline().isExpanded(indexOf("zApps")));
}

TEST_F(GridTableUpdateTest, HoldsTheOrderWhileThePointerIsInsideAndForTwoSecondsAfterAResort)
{
    make();
    show();
    table->update({row("b", 2), row("c", 3)});
    pointer(true);
    clock.advance(5s);
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(shown(), "b c a") << "a new first row waits at the end while the pointer is inside";
    table->update({row("a", 1), row("b", 5), row("c", 3)});
    EXPECT_EQ(shown(), "b c a");
    pointer(false);
    table->update({row("a", 1), row("b", 5), row("c", 3)});
    EXPECT_EQ(shown(), "a c b") << "the first update after the pointer left re-sorts";
    clock.advance(1900ms);
    table->update({row("a", 9), row("b", 5), row("c", 3)});
    EXPECT_EQ(shown(), "a c b") << "within two seconds of the last re-sort";
    clock.advance(100ms);
    table->update({row("a", 9), row("b", 5), row("c", 3)});
    EXPECT_EQ(shown(), "c b a");

    // A header click re-sorts at once, pointer inside or not, and starts a new window.
    pointer(true);
    table->outline()->header()->setSortIndicator(1, Qt::DescendingOrder);
    EXPECT_EQ(shown(), "a b c");
    EXPECT_FALSE(table->sortAscending());
    EXPECT_EQ(table->nextResort(), clock.wall() + 2);
}

TEST_F(GridTableUpdateTest, WhileHeldRowsThatShareAPlaceGoByKey)
{
    make();
    show();
    table->update({row("g", 1, {row("m1", 1), row("m2", 2)}), row("h", 2, {row("n1", 5), row("n2", 6)})});
    pointer(true);
    table->update({row("g", 1, {row("m1", 1), row("m2", 2)}), row("h", 2, {row("n1", 5), row("n2", 6)}), row("x", 9),
                   row("y", 0)});
    EXPECT_EQ(shown(), "g h y x") << "new rows wait after the shown ones, in key order among themselves";
    // Rows from two parents meet under one: each pair that had the same place goes by key.
    table->update({row("g", 1, {row("m2", 2), row("n2", 0.5), row("m1", 1), row("n1", 7)}), row("h", 2), row("x", 9),
                   row("y", 0)});
    EXPECT_EQ(shown("g"), "m1 n1 n2 m2");
}

TEST_F(GridTableUpdateTest, KeepsObjectsByIdAndReplacesThoseWhoseParentOrKindChanged)
{
    make();
    show();
    table->update({row("g", 1, {row("m1", 1), row("m2", 2)}), row("h", 2), row("k", 3)});
    outline().expand(indexOf("g"));
    const GridNode::Ptr g = nodeOf("g");
    const GridNode::Ptr m1 = nodeOf("m1");
    const GridNode::Ptr h = nodeOf("h");
    const GridNode::Ptr k = nodeOf("k");
    QSignalSpy removed(table->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(table->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);

    // m1 moves under h; k turns into a section.
    table->update({row("g", 1, {row("m2", 7)}), row("h", 2, {row("m1", 4)}),
                   GridNode::make("k", GridNode::Kind::section, SortKey::number(3))});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(nodeOf("g"), g);
    EXPECT_EQ(nodeOf("h"), h);
    EXPECT_EQ(std::any_cast<SortKey>(nodeOf("m2")->payload), SortKey::number(7)) << "the newest payload";
    EXPECT_NE(nodeOf("m1"), m1);
    EXPECT_NE(nodeOf("k"), k);
    EXPECT_EQ(nodeOf("k")->kind, GridNode::Kind::section);
    EXPECT_EQ(shown("g"), "m2");
    EXPECT_EQ(shown("h"), "m1");
    EXPECT_GE(removed.count(), 2);
    EXPECT_GE(inserted.count(), 2);
}

TEST_F(GridTableUpdateTest, AnOlderObjectHandedBackLeavesTheShownObjectOfItsIdInPlace)
{
    make();
    show();
    table->update({row("g", 1, {row("m", 1)}), row("h", 2)});
    outline().expand(indexOf("g"));
    const GridNode::Ptr older = nodeOf("m");
    // m moves under h, so a new object shows it; then a page hands back the object it had before.
    table->update({row("g", 1), row("h", 2, {row("m", 2)})});
    const GridNode::Ptr shownNow = nodeOf("m");
    ASSERT_NE(shownNow, older);
    older->payload = SortKey::number(5);
    table->update({row("g", 1), row("h", 2, {older})});
    EXPECT_EQ(nodeOf("m"), shownNow);
    EXPECT_EQ(std::any_cast<SortKey>(shownNow->payload), SortKey::number(5)) << "the newest payload";
    // Handed back itself, the shown object stays too.
    shownNow->payload = SortKey::number(6);
    table->update({row("g", 1), row("h", 2, {shownNow})});
    EXPECT_EQ(nodeOf("m"), shownNow);
    EXPECT_EQ(std::any_cast<SortKey>(shownNow->payload), SortKey::number(6));
}

TEST_F(GridTableUpdateTest, RemembersExpansionAndCollapsedSectionsAcrossAbsence)
{
    make();
    show();
    const auto tree = [](bool withGroup) {
        NodeList apps{row("a", 1)};
        if (withGroup)
            apps.push_back(row("g", 2, {row("m", 1)}));
        return NodeList{section("apps", std::move(apps)), section("bg", {row("b", 1)})};
    };
    table->update(tree(true));
    outline().expand(indexOf("g"));
    outline().collapse(indexOf("bg"));
    EXPECT_TRUE(table->expandedIDs().contains("g"));
    EXPECT_TRUE(table->collapsedSections().contains("bg"));

    table->update(tree(false));
    table->update({section("apps", {row("a", 1)})});
    table->update(tree(true));
    EXPECT_TRUE(outline().isExpanded(indexOf("g"))) << "an expanded row that comes back is expanded";
    EXPECT_FALSE(outline().isExpanded(indexOf("bg"))) << "a collapsed section that comes back is collapsed";
    EXPECT_TRUE(outline().isExpanded(indexOf("apps")));
}

TEST_F(GridTableUpdateTest, ReportsTheSelectionOnceWhenSelectedRowsGoAndNotWhenUnchanged)
{
    make();
    show();
    std::vector<QString> &reports = recordSelectionReports();
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    selectIDs({"a", "c"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), "a c");
    reports.clear();

    clock.advance(3s);
    table->update({row("a", 9), row("b", 2), row("c", 3)});
    EXPECT_TRUE(reports.empty()) << "the same rows stay selected across the move";
    EXPECT_EQ(ids(table->selectedNodes()), "c a");

    table->update({row("b", 2), row("c", 3)});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), "c");

    table->update({});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), "");
    EXPECT_FALSE(table->emptyLabel()->isHidden());

    // A row that comes back is not selected again.
    table->update({row("a", 1), row("c", 3)});
    EXPECT_TRUE(table->selectedNodes().empty());
    EXPECT_TRUE(table->emptyLabel()->isHidden());
}

TEST_F(GridTableUpdateTest, CollapsedRowsTakeNewChildrenAndDisclosureFollows)
{
    make();
    show();
    table->update({row("g", 1, {row("m1", 1), row("m2", 2)}), row("h", 2), row("k", 3, {row("k1", 1)})});
    ASSERT_FALSE(outline().isExpanded(indexOf("g")));
    QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
    clock.advance(3s);

    table->update({row("g", 1, {row("m3", 0), row("m2", 2)}), row("h", 2, {row("h1", 1)}), row("k", 3)});
    EXPECT_EQ(shown("g"), "m3 m2");
    EXPECT_TRUE(table->model()->hasChildren(indexOf("h"))) << "the first child brings a disclosure arrow";
    EXPECT_FALSE(table->model()->hasChildren(indexOf("k"))) << "the last child going takes it away";
    QSet<QString> announced;
    for (const QList<QVariant> &args : changed) {
        const QModelIndex first = args.at(0).value<QModelIndex>();
        announced.insert(GridItemModel::node(first)->id);
    }
    EXPECT_TRUE(announced.contains("h"));
    EXPECT_TRUE(announced.contains("k"));

    outline().expand(indexOf("g"));
    EXPECT_EQ(table->model()->rowCount(indexOf("g")), 2);
    EXPECT_EQ(GridItemModel::node(table->model()->index(0, 0, indexOf("g")))->id, "m3");
}

TEST_F(GridTableUpdateTest, AnEmptyTreeAfterDataRemovesRowsAndShowsTheMessage)
{
    make();
    show();
    table->setEmptyMessage("No processes match “x”.");
    table->update({row("a", 1), section("s", {row("b", 1)})});
    EXPECT_TRUE(table->emptyLabel()->isHidden());
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(table->model(), &QAbstractItemModel::rowsRemoved);
    table->update({});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(removed.count(), 1);
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_FALSE(table->emptyLabel()->isHidden());
    EXPECT_EQ(table->emptyLabel()->text(), "No processes match “x”.");
}

TEST_F(GridTableUpdateTest, AReleasedTreeComesBackWithItsSelectionExpansionAndTopRowAndNoReportBetween)
{
    make();
    show();
    std::vector<QString> &reports = recordSelectionReports();
    const auto tree = [](int from) {
        NodeList rows;
        for (int i = from; i < 100; ++i) {
            const QString id = QString("r%1").arg(i, 3, 10, QChar('0'));
            rows.push_back(i == 50 ? row(id, i, {row("child", 0)}) : row(id, i));
        }
        return rows;
    };
    table->update(tree(0));
    outline().expand(indexOf("r050"));
    selectIDs({"r040", "r060"});
    QApplication::processEvents();
    outline().verticalScrollBar()->setValue(outline().verticalScrollBar()->maximum() / 2);
    const QString topID = GridItemModel::node(outline().topRow())->id;
    ASSERT_NE(topID, "r000");
    reports.clear();

    const std::weak_ptr<GridNode> held = nodeOf("r050");
    table->release();
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_TRUE(held.expired()) << "the table keeps no row of the released tree";
    EXPECT_TRUE(reports.empty()) << "an emptied table out of sight reports no selection";

    // Rows before the old top row went meanwhile; the top row, the expansion and the selection come back.
    table->update(tree(10));
    EXPECT_EQ(GridItemModel::node(outline().topRow())->id, topID);
    EXPECT_TRUE(outline().isExpanded(indexOf("r050")));
    EXPECT_EQ(ids(table->selectedNodes()), "r040 r060");
    EXPECT_TRUE(reports.empty()) << "the selection is as it was";

    // A selected row that went while released is reported gone; a tree shown in place scrolls no more.
    table->release();
    NodeList fewer = tree(10);
    std::erase_if(fewer, [](const GridNode::Ptr &n) { return n->id == "r040"; });
    table->update(fewer);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), "r060");
    outline().verticalScrollBar()->setValue(0);
    table->update(fewer);
    EXPECT_EQ(outline().verticalScrollBar()->value(), 0);
}

TEST_F(GridTableUpdateTest, RepeatedIdsNeverPutOneObjectInTwoPlaces)
{
    make();
    show();
    table->update({row("p", 1, {row("x", 1), row("x", 2)}), row("p", 2, {row("x", 3)}), row("x", 4)});
    outline().expandAll();
    table->update(
        {row("p", 2, {row("x", 1)}), row("p", 1, {row("x", 2), row("x", 3), row("p", 0, {row("x", 0)})}), row("x", 4)});
    outline().expandAll();
    table->update({row("x", 4, {row("p", 1, {row("x", 2)})}), row("p", 2, {row("x", 9), row("x", 1)})});
    // Every shown object stands in exactly one place.
    std::set<const GridNode *> seen;
    const auto walk = [&](const auto &self, const NodeList &list, const GridNode *parent) -> void {
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(seen.insert(list[i].get()).second) << list[i]->id.toStdString();
            EXPECT_EQ(table->model()->parent(table->model()->indexOf(list[i].get())), table->model()->indexOf(parent));
            self(self, list[i]->children, list[i].get());
        }
    };
    walk(walk, table->roots(), nullptr);
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(GridTableUpdateTest, ManyMovesBecomeOneLayoutChangeThatKeepsSelectionAndExpansion)
{
    make();
    show();
    NodeList up;
    for (int i = 0; i < 40; ++i)
        up.push_back(row(QString("r%1").arg(i, 2, 10, QChar('0')), i, {row(QString("c%1").arg(i), 0)}));
    table->update(up);
    outline().expand(indexOf("r05"));
    selectIDs({"r03", "r30"});
    QSignalSpy layouts(table->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy moves(table->model(), &QAbstractItemModel::rowsMoved);
    // A tree handed over belongs to the table: each update gets a fresh one.
    const auto down = [](int jumping) {
        NodeList list;
        for (int i = 0; i < 40; ++i) {
            list.push_back(row(QString("r%1").arg(i, 2, 10, QChar('0')), i == jumping ? 0 : 100 - i,
                               {row(QString("c%1").arg(i), 0)}));
        }
        return list;
    };
    clock.advance(3s);
    table->update(down(-1));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(ids(table->roots()).left(11), "r39 r38 r37");
    EXPECT_EQ(ids(table->selectedNodes()), "r30 r03");
    EXPECT_TRUE(outline().isExpanded(indexOf("r05")));

    // A few moves stay moves.
    clock.advance(3s);
    table->update(down(20));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(table->roots().front()->id, "r20");
    EXPECT_EQ(ids(table->selectedNodes()), "r30 r03");
}

TEST_F(GridTableUpdateTest, RowsGoneFromManyPlacesLeaveTheRestInOrderWithSelectionAndExpansion)
{
    make();
    show();
    // Every row has one child; a row is gone when `gone` says so.
    const auto tree = [](const std::function<bool(int)> &gone) {
        NodeList list;
        for (int i = 0; i < 300; ++i) {
            if (!gone(i))
                list.push_back(row(QString("r%1").arg(i, 3, 10, QChar('0')), i, {row(QString("c%1").arg(i), 0)}));
        }
        return list;
    };
    table->update(tree([](int) { return false; }));
    for (const char *id : {"r004", "r005", "r006", "r150", "r299"})
        outline().expand(indexOf(id));
    selectIDs({"r001", "r003", "r004", "r100", "r297", "r298"});
    std::vector<QString> &reports = recordSelectionReports();
    const QPersistentModelIndex keptRow(indexOf("r005"));
    const QPersistentModelIndex goneRow(indexOf("r006"));
    const QPersistentModelIndex keptChild(indexOf("c5"));
    const QPersistentModelIndex goneChild(indexOf("c6"));
    QSignalSpy layouts(table->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy removals(table->model(), &QAbstractItemModel::rowsRemoved);

    // Every third row from r000, and r297 to r299 besides: 100 places, the last of them a run.
    const auto scattered = [](int i) { return i % 3 == 0 || i >= 297; };
    clock.advance(3s);
    table->update(tree(scattered));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(removals.count(), 0);

    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        if (!scattered(i))
            expected.append(QString("r%1").arg(i, 3, 10, QChar('0')));
    }
    EXPECT_EQ(ids(table->roots()), expected.join(' '));
    for (std::size_t i = 0; i < table->roots().size(); ++i)
        ASSERT_EQ(table->model()->indexOf(table->roots()[i].get()).row(), int(i))
            << table->roots()[i]->id.toStdString();

    QStringList selected;
    for (const auto &n : table->selectedNodes())
        selected.append(n->id);
    selected.sort();
    EXPECT_EQ(selected, QStringList({"r001", "r004", "r100"}));
    ASSERT_EQ(reports.size(), 1u);

    EXPECT_TRUE(outline().isExpanded(indexOf("r004")));
    EXPECT_TRUE(outline().isExpanded(indexOf("r005")));
    EXPECT_FALSE(outline().isExpanded(indexOf("r007")));
    // The view's rows from the top, children of expanded rows among them, as the model now has them.
    QStringList drawn;
    for (QModelIndex index = outline().model()->index(0, 0); index.isValid() && drawn.size() < 8;
         index = outline().indexBelow(index))
        drawn.append(GridItemModel::node(index)->id);
    EXPECT_EQ(drawn, QStringList({"r001", "r002", "r004", "c4", "r005", "c5", "r007", "r008"}));

    EXPECT_EQ(GridItemModel::node(keptRow)->id, "r005");
    EXPECT_EQ(keptRow.row(), 3);
    EXPECT_EQ(GridItemModel::node(keptChild)->id, "c5");
    EXPECT_EQ(keptChild.parent(), QModelIndex(keptRow));
    EXPECT_FALSE(goneRow.isValid());
    EXPECT_FALSE(goneChild.isValid()) << "the child of a row that went goes with it";

    // One run alone stays a removal of rows.
    clock.advance(3s);
    table->update(tree([&](int i) { return scattered(i) || (i >= 100 && i <= 110); }));
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(removals.count(), 1);
    EXPECT_TRUE(ids(table->roots()).startsWith("r001 r002 r004 r005 r007 r008 r010"));
    EXPECT_FALSE(ids(table->roots()).contains("r100"));
    selected.clear();
    for (const auto &n : table->selectedNodes())
        selected.append(n->id);
    selected.sort();
    EXPECT_EQ(selected, QStringList({"r001", "r004"}));
}

TEST_F(GridTableUpdateTest, TheTopRowKeepsItsPlaceOnScreenWhenRowsAboveItCome)
{
    make();
    show();
    NodeList rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(row(QString("r%1").arg(i, 3, 10, QChar('0')), i));
    table->update(rows);
    QApplication::processEvents();
    QScrollBar *bar = outline().verticalScrollBar();
    bar->setValue(30 * 40);
    const QModelIndex topBefore = outline().indexAt(QPoint(1, 1));
    const QString topId = GridItemModel::node(topBefore)->id;
    const int offset = outline().visualRect(topBefore).top();

    // Held (pointer inside): rows that come at the end do not move it, rows that go above it do not either.
    pointer(true);
    rows.erase(rows.begin(), rows.begin() + 5);
    table->update(rows);
    const QModelIndex topAfter = outline().indexAt(QPoint(1, 1));
    EXPECT_EQ(GridItemModel::node(topAfter)->id, topId);
    EXPECT_EQ(outline().visualRect(topAfter).top(), offset);

    // At the top it stays at the top.
    bar->setValue(0);
    NodeList more = rows;
    more.insert(more.begin(), row("new", -1));
    pointer(false);
    clock.advance(3s);
    table->update(more);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(GridTableUpdateTest, RefreshAnnouncesOnlyCellsThatChanged)
{
    make();
    show();
    source.cells = [this](const GridNode &node, const QString &column) {
        GridCell cell;
        cell.text = node.id + column;
        if (column == QLatin1String("value") && node.id == QLatin1String("b"))
            cell.text += QString::number(cellVersion);
        return cell;
    };
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    // What a paint reads, so the visible cells are cached.
    for (const auto &n : table->roots()) {
        for (int column = 0; column < 4; ++column)
            table->model()->cell(n.get(), column);
    }
    QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(changed.count(), 0) << "no cell changed, nothing is repainted";
    ++cellVersion;
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex first = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex last = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(GridItemModel::node(first)->id, "b");
    EXPECT_EQ(first.column(), 1);
    EXPECT_EQ(last.column(), 1);
    // A cell read after an update is never an earlier tick's.
    ++cellVersion;
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(table->model()->cell(nodeOf("b").get(), 1).text, QString("bvalue%1").arg(cellVersion));
}

TEST_F(GridTableUpdateTest, ASectionIsNotAskedForItsOtherCells)
{
    make();
    std::vector<QString> asked;
    source.cells = [&](const GridNode &node, const QString &column) {
        asked.push_back(node.id + "/" + column);
        GridCell cell;
        cell.text = node.id;
        return cell;
    };
    table->update({section("s", {row("a", 1)})});
    const QModelIndex s = indexOf("s");
    EXPECT_EQ(table->model()->cell(GridItemModel::node(s), 1), GridCell());
    EXPECT_EQ(table->model()->cell(GridItemModel::node(s), 0).text, "s");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "s/value"), 0);
}

} // namespace

TEST_F(GridTableUpdateTest, FadesRepaintOnlyWhileAFadingRowIsDrawnAndEndWithItOpaque)
{
    make();
    table->setFadesRows(true);
    show();
    const auto load = [&](NodeList extra) {
        NodeList list;
        for (int i = 0; i < 60; ++i)
            list.push_back(row(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), i));
        for (auto &n : extra)
            list.push_back(std::move(n));
        table->update(std::move(list));
        QApplication::processEvents();
    };
    load({});
    auto *fades = table->findChild<GridRowFades *>();
    ASSERT_NE(fades, nullptr);
    // The opacity each row was last drawn with.
    std::map<QString, double> drawn;
    auto *delegate = qobject_cast<GridCellDelegate *>(outline().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    delegate->setPaintObserver([&](const QModelIndex &index, const GridCell &) {
        const GridNode *node = GridItemModel::node(index);
        drawn[node->id] = table->rowOpacity(node);
    });

    // Below the last row on screen: fading, yet nothing to repaint.
    clock.advance(3s);
    load({row("zz", 100)});
    ASSERT_GT(outline().visualRect(indexOf("zz")).top(), outline().viewport()->height());
    EXPECT_FALSE(drawn.contains("zz"));
    EXPECT_FALSE(fades->isTicking()) << "a row that comes in off screen wakes nothing";

    // On screen it is drawn faded, and repainted until it is drawn opaque; then the repaints stop.
    clock.advance(3s);
    load({row("zz", 100), row("a", -1)});
    EXPECT_EQ(drawn["a"], 0.0);
    EXPECT_TRUE(fades->isTicking());
    clock.advance(200ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn["a"] == 1.0; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fades->isTicking(); }, 2000));

    // A row scrolled into view part-way through its fade is repainted from then on until it is opaque.
    clock.advance(3s);
    load({row("zz", 100), row("a", -1), row("zy", 99)});
    EXPECT_FALSE(fades->isTicking());
    clock.advance(100ms);
    outline().scrollToBottom();
    QApplication::processEvents();
    EXPECT_NEAR(drawn["zy"], 0.5, 1e-9);
    EXPECT_TRUE(fades->isTicking());
    clock.advance(100ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn["zy"] == 1.0; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fades->isTicking(); }, 2000));
    delegate->setPaintObserver(nullptr);
}

TEST_F(GridTableUpdateTest, RowsThatComeAfterTheFirstLoadFadeInOverAFifthOfASecond)
{
    make();
    table->setFadesRows(true);
    show();
    table->update({row("a", 1), row("c", 3)});
    EXPECT_EQ(table->rowOpacity(nodeOf("a").get()), 1.0) << "the first load shows its rows at once";

    // Pixels of a row's rectangle that differ from its top left one: the drawn text.
    const auto inked = [&](const QString &id) {
        const QImage image = outline().viewport()->grab().toImage();
        const QRect rect = outline().visualRect(indexOf(id)).intersected(image.rect());
        const QRgb ground = image.pixel(rect.topLeft());
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += image.pixel(x, y) != ground;
        return count;
    };

    clock.advance(3s);
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    const GridNode *b = nodeOf("b").get();
    EXPECT_EQ(table->rowOpacity(b), 0.0);
    EXPECT_EQ(table->rowOpacity(nodeOf("a").get()), 1.0) << "kept rows don't fade";
    EXPECT_EQ(inked("b"), 0) << "a row that has just come in is not drawn yet";
    EXPECT_GT(inked("a"), 0);

    clock.advance(100ms);
    EXPECT_NEAR(table->rowOpacity(b), 0.5, 1e-9);
    clock.advance(100ms);
    EXPECT_EQ(table->rowOpacity(b), 1.0);
    EXPECT_GT(inked("b"), 0) << "a finished fade draws the row";

    // A row that leaves and comes back fades in again.
    QTest::qWait(60);
    EXPECT_EQ(table->rowOpacity(b), 1.0);
    clock.advance(3s);
    table->update({row("a", 1), row("c", 3)});
    table->update({row("a", 1), row("b", 2), row("c", 3)});
    EXPECT_EQ(table->rowOpacity(nodeOf("b").get()), 0.0);
}
