// The outline table through Qt's accessibility interfaces, as a screen reader on the platform's bridge reads it, and
// the table's header by keyboard alone.
#include "support/AccessibleTable.h"
#include "support/GridFixture.h"

#include "ui/table/GridAccessibility.h"
#include "ui/table/GridHeaderView.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>

#include <vector>

using namespace corvint;
using namespace corvint::test;

namespace {

// The table's accessibility announcements while it lives, as the platform's bridge would hear them.
class HeardEvents {
public:
    // A copy of what the tests need from an event, since the event itself is only lent to the sink
    // for the length of the call.
    struct Heard {
        QAccessible::Event type;
        QObject *object;
        int child;
        QAccessible::State changed;
    };

    // Installs the one sink and empties the shared list, so a test starts with nothing heard. Keep
    // one instance alive at a time: a second would clear the first one's list and, when destroyed,
    // remove the sink for both.
    HeardEvents()
    {
        heard().clear();
        GridAccessibility::setSink([](QAccessibleEvent &event) {
            QAccessible::State changed;
            // The cast is valid for this event type alone. Other events keep a default State, in
            // which no bit is set.
            if (event.type() == QAccessible::StateChanged)
                changed = static_cast<QAccessibleStateChangeEvent &>(event).changedStates();
            heard().push_back({event.type(), event.object(), event.child(), changed});
        });
    }
    ~HeardEvents() { GridAccessibility::setSink(nullptr); }
    HeardEvents(const HeardEvents &) = delete;
    HeardEvents &operator=(const HeardEvents &) = delete;

    // The list is static so that the sink, which captures nothing, can reach it.
    static std::vector<Heard> &heard()
    {
        static std::vector<Heard> events;
        return events;
    }
};

class GridAccessibilityTest : public GridFixture {
protected:
    // The unchecked cast relies on the outline having a GridHeaderView installed as its header.
    GridHeaderView &header() { return static_cast<GridHeaderView &>(*outline().header()); }
    QAccessibleInterface *view() { return QAccessible::queryAccessibleInterface(&outline()); }
    // The name of the table's accessible child at that index.
    QString childName(int child)
    {
        QAccessibleInterface *c = view()->child(child);
        // A missing child gives a readable text, so that a wrong index fails the comparison
        // instead of crashing the test.
        return c ? c->text(QAccessible::Name) : QStringLiteral("<none>");
    }
    // The position in the table's column list, which the tests also use as the header's section
    // number. An unknown id gives -1, which must not be used as an index.
    int logical(const QString &id) const
    {
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
            if (table->columns[i].id == id)
                return int(i);
        }
        return -1;
    }
};

} // namespace

TEST_F(GridAccessibilityTest, EveryCellIsNamedByItsTextsAndEachHeaderByItsTitle)
{
    make();
    source.cells = [](const GridNode &node, const QString &column) {
        GridCell cell;
        // This branch answers for each column of a section, yet the name expected for "apps" under
        // "value" is empty: a section is read once, in its first column.
        if (node.kind == GridNode::Kind::section) {
            cell.text = "Apps";
            cell.suffix = "2";
        } else if (column == "name") {
            cell.text = node.id;
            cell.secondary = "Suspended";
            // mid(1) drops the "p", so "p1" gives "PID 1". The number differs from the 812 in the
            // PID column, so the two sources can't be mistaken for each other.
            cell.accessibleNote = "PID " + node.id.mid(1);
            cell.tooltip = "About " + node.id;
        } else if (column == "value") {
            cell.text = "0.3%";
            // Present but empty parts must add nothing, not even a space: the expected name is
            // exactly "0.3%".
            cell.suffix = "";
            cell.secondary = "";
        } else if (column == "pid") {
            cell.text = node.id == "p1" ? QString("812") : QString();
            cell.tooltip = "never read without text";
        }
        return cell;
    };
    show();
    table->update({section("apps", {row("p1", 1), row("p2", 2)})});

    const std::vector<ReadCell> cells = expectCellsSayWhatIsDrawn(*table);
    const struct {
        QString id;
        QString column;
        QString name;
    } cases[] = {
        {"apps", "name", "Apps 2"},
        {"p1", "name", "p1 Suspended PID 1"},
        {"p2", "name", "p2 Suspended PID 2"},
        {"p1", "value", "0.3%"},
        {"p1", "pid", "812"},
        {"p2", "pid", ""},
        {"apps", "value", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readName(cells, c.id, c.column), c.name) << c.id.toStdString() << " " << c.column.toStdString();

    QAccessibleTableInterface *accessible = accessibleTable(*table);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->rowCount(), 3) << "the section and its two rows";
    // Row 0 is the section, so row 1 is p1. The description comes from the cell's tooltip.
    EXPECT_EQ(accessible->cellAt(1, 0)->text(QAccessible::Description), "About p1");
    // Row 2 is p2 and column 3 its PID, as the hidden "kind" column still counts. That cell has a
    // tooltip but no text.
    EXPECT_EQ(accessible->cellAt(2, 3)->text(QAccessible::Description), "") << "no element, so nothing to describe";
    for (std::size_t i = 0; i < table->columns.size(); ++i)
        EXPECT_EQ(childName(int(i)), table->columns[i].title) << "header sections come first";
}

TEST_F(GridAccessibilityTest, SelectedRowsAreCountedAcrossTheWholeTable)
{
    make();
    show();
    table->update({section("s", {row("a", 1, {row("a1", 1), row("a2", 2)}), row("b", 2)}),
                   section("t", {row("c", 3), row("d", 4)})});
    outline().expand(indexOf("a"));
    QAccessibleTableInterface *accessible = accessibleTable(*table);
    ASSERT_TRUE(accessible);

    // Shown rows: s, a, a1, a2, b, t, c, d.
    const struct {
        QStringList selected;
        QList<int> rows;
    } cases[] = {
        {{"c"}, {6}},
        {{"a2", "d"}, {3, 7}},
        {{"a", "b"}, {1, 4}},
    };
    for (const auto &c : cases) {
        selectIDs(c.selected);
        EXPECT_EQ(accessible->selectedRows(), c.rows) << c.selected.join(' ').toStdString();
        EXPECT_EQ(accessible->selectedRowCount(), c.rows.size());
        // Asks row by row as well, sections included, so that the single answers and the list
        // above can't disagree.
        for (int r = 0; r < accessible->rowCount(); ++r)
            EXPECT_EQ(accessible->isRowSelected(r), c.rows.contains(r)) << r;
        QStringList heard;
        // A selected row contributes a cell for each column, so only column 0 is kept. Its name
        // has the form "c:name:0", and the part before the first colon is the row's id.
        for (QAccessibleInterface *cell : accessible->selectedCells())
            if (cell->tableCellInterface()->columnIndex() == 0)
                heard << cell->text(QAccessible::Name).section(':', 0, 0);
        EXPECT_EQ(heard, c.selected);
    }

    // A reader selecting by the table's numbering selects that row.
    outline().selectionModel()->clearSelection();
    // Row 2 counts s as 0 and a as 1, which makes it a1, a child row.
    EXPECT_TRUE(accessible->selectRow(2));
    EXPECT_EQ(ids(table->selectedNodes()), "a1");
    EXPECT_FALSE(accessible->selectRow(5)) << "a section is no row to select";
    EXPECT_TRUE(accessible->unselectRow(2));
    EXPECT_TRUE(table->selectedNodes().empty());

    // The numbering follows what is shown: closing a row renumbers the rows below it.
    outline().collapse(indexOf("a"));
    // With a1 and a2 gone the rows are s, a, b, t, c, d, so d has moved from 7 to 5.
    selectIDs({"d"});
    EXPECT_EQ(accessible->selectedRows(), QList<int>{5});
    EXPECT_EQ(accessible->cellAt(5, 0)->text(QAccessible::Name), "d:name:0");
    EXPECT_EQ(accessible->cellAt(5, 0)->tableCellInterface()->rowIndex(), 5);
    EXPECT_FALSE(accessible->cellAt(6, 0)) << "past the last shown row";
}

TEST_F(GridAccessibilityTest, OpeningAndClosingARowIsHeardOnItsFirstCell)
{
    make();
    show();
    table->update({section("s", {row("a", 1, {row("a1", 1), row("a2", 2)}), row("b", 2, {row("b1", 1)})})});
    outline().expand(indexOf("a"));
    outline().expand(indexOf("b"));
    // Created after the two rows are opened, so that those openings are not among the events
    // heard.
    const HeardEvents events;
    const int columns = int(table->columns.size());

    // Shown rows: s, a, a1, a2, b, b1; the table's accessible children begin with one header section per column.
    const struct {
        QString id;
        bool expand;
        // The header takes the first "columns" indexes and each shown row as many again, so the
        // first cell of row r is (1 + r) * columns. With four columns, b in row 4 is child 5 * 4 =
        // 20.
        int child;
    } cases[] = {
        {"b", false, 5 * columns}, {"a", false, 2 * columns}, {"b", true, 3 * columns},
        {"s", false, 1 * columns}, {"s", true, 1 * columns},
    };
    // The order of the cases matters, as each starts from what the last one left. Closing a takes
    // a1 and a2 away, so b is in row 2 when it opens again and its child is 3 * columns.
    for (const auto &c : cases) {
        HeardEvents::heard().clear();
        outline().setExpanded(indexOf(c.id), c.expand);
        std::vector<HeardEvents::Heard> expansions;
        for (const HeardEvents::Heard &e : HeardEvents::heard())
            if (e.type == QAccessible::StateChanged && e.changed.expanded)
                expansions.push_back(e);
        // Exactly one announcement is wanted, and the checks below read the first element, so the
        // test stops here otherwise.
        ASSERT_EQ(expansions.size(), 1u) << c.id.toStdString();
        EXPECT_EQ(expansions[0].object, &outline());
        EXPECT_EQ(expansions[0].child, c.child) << c.id.toStdString();
        QAccessibleInterface *cell = view()->child(expansions[0].child);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text(QAccessible::Name), c.id + ":name:0");
        // The state must already be the new one, because a reader that hears of the change asks
        // the cell for it.
        EXPECT_EQ(bool(cell->state().expanded), c.expand) << c.id.toStdString();
    }
}

TEST_F(GridAccessibilityTest, HeaderSortsAndShowsColumnsByKeyboardAlone)
{
    make();
    show();
    table->update({row("a", 1), row("b", 3), row("c", 2)});
    table->view()->activateWindow();
    // Qt gives the keyboard focus to widgets of the active window, so the focus checks below would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(table->view()));
    EXPECT_EQ(header().focusPolicy(), Qt::TabFocus) << "Tab reaches it; a click leaves the focus on the rows";
    outline().setFocus();
    QTest::keyClick(&outline(), Qt::Key_Tab);
    ASSERT_TRUE(header().hasFocus()) << "the header comes after the rows";
    EXPECT_EQ(header().focusSection(), logical("value")) << "the mark starts on the sort column";

    const HeardEvents events;
    // "pid" sorts descending first, "name" ascending; keys are the ids but for "value".
    const struct {
        // The walks run on from each other. In the last one, End marks "pid", Left steps over the
        // hidden "kind" to "value", and Return sorts it descending: 3, 2, 1 gives b, c, a.
        std::vector<Qt::Key> keys;
        QString focus;
        QString sortColumn;
        bool ascending;
        QString shown;
    } walks[] = {
        {{Qt::Key_Right}, "pid", "value", true, "a c b"},
        {{Qt::Key_Return}, "pid", "pid", false, "c b a"},
        {{Qt::Key_Space}, "pid", "pid", true, "a b c"},
        {{Qt::Key_Right}, "pid", "pid", true, "a b c"},
        {{Qt::Key_Home, Qt::Key_Enter}, "name", "name", true, "a b c"},
        {{Qt::Key_End, Qt::Key_Left, Qt::Key_Return}, "value", "value", false, "b c a"},
    };
    for (const auto &w : walks) {
        HeardEvents::heard().clear();
        for (const Qt::Key key : w.keys)
            QTest::keyClick(&header(), key);
        EXPECT_EQ(header().focusSection(), logical(w.focus));
        EXPECT_EQ(table->sortColumn(), w.sortColumn);
        EXPECT_EQ(table->sortAscending(), w.ascending) << w.focus.toStdString();
        EXPECT_EQ(shown(), w.shown);
        EXPECT_TRUE(header().hasFocus());
        // A screen reader hears the marked section by its title.
        const auto focus = std::find_if(HeardEvents::heard().rbegin(), HeardEvents::heard().rend(),
                                        [&](const HeardEvents::Heard &e) { return e.type == QAccessible::Focus; });
        // Return and Space sort without moving the mark, so no focus event is demanded of walks
        // that begin with them. In the others the last event counts, since a walk of several keys
        // can announce several sections.
        if (w.keys.front() != Qt::Key_Return && w.keys.front() != Qt::Key_Space) {
            ASSERT_NE(focus, HeardEvents::heard().rend());
            EXPECT_EQ(childName(focus->child), table->columns[std::size_t(logical(w.focus))].title);
        }
    }

    // The focus mark is drawn on the marked section only while the header has the focus.
    const QImage focused = header().grab().toImage();
    outline().setFocus();
    EXPECT_NE(header().grab().toImage(), focused);

    // The hidden "kind" column shown through the header's menu: Menu key, down to its item, Return.
    header().setFocus();
    ASSERT_TRUE(header().isSectionHidden(logical("kind")));
    // Sends the key and returns the menu it opened, or null. This works only while the menu opens
    // without blocking, since the key click has to return while the menu is still up.
    const auto openMenu = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) -> QMenu * {
        QTest::keyClick(&header(), key, modifiers);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible() ? menu : nullptr;
    };
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        QMenu *menu = openMenu(key, modifiers);
        ASSERT_TRUE(menu) << "the column menu opens from the keyboard";
        QStringList items;
        for (QAction *a : menu->actions())
            items << a->text() + (a->isChecked() ? "+" : "-");
        // The first round finds "kind" hidden and shows it, the second finds it shown and hides it
        // again, so both keys are tried and both directions of the toggle.
        const bool kindShown = !header().isSectionHidden(logical("kind"));
        EXPECT_EQ(items, QStringList({"Value+", kindShown ? "Kind+" : "Kind-", "PID+"}));
        // The first Down marks "Value" and the second "Kind".
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        EXPECT_EQ(header().isSectionHidden(logical("kind")), kindShown) << "Return toggles the chosen column";
    }
    EXPECT_FALSE(openMenu(Qt::Key_F10, Qt::NoModifier)) << "F10 alone is no menu key";
}
