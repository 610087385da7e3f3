/*
 * Checks GridSortOrder by itself, with no table or window: the rounding of numbers, the comparison
 * of two entries, the choice between holding and re-sorting, and the sorting of whole levels. The
 * comparison tests make entries from a key, a previous place and an id, then try them in pairs and
 * triples. The level tests call sorted() with callbacks that read a key from the node's payload
 * and a place from a map. decideHold() carries state from one call to the next, so the steps of
 * its test depend on their order.
 */
#include "ui/table/GridSortOrder.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>

#include <cmath>

using namespace corvint;

namespace {

constexpr int kNone = GridSortOrder::nowhere;

TEST(GridSortOrderTest, RoundsNumbersToTwoSignificantDigitsForComparingOnly)
{
    // The scale follows the size of the value: 1234 counts in hundreds and gives 1200, 0.0567 in
    // thousandths and gives 0.057. A half goes away from zero, so 12.5 gives 13 and -12.5 gives
    // -13. Rounding may carry into a new digit, as 99.5 does to 100.
    const struct {
        double value;
        double rounded;
    } cases[] = {
        {1234, 1200},
        {0.0567, 0.057},
        {99.5, 100},
        {0.0049, 0.0049},
        {12.3, 12},
        {12.4, 12},
        {12.5, 13},
        {-12.5, -13},
        {-1234, -1200},
        {5, 5},
        {0.95, 0.95},
        {1e-300, 1e-300},
        {987654321, 990000000},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(GridSortOrder::roundedForSort(c.value), c.rounded) << c.value;
    // Zero, the infinities and NaN have no leading digit to round from and must come back as they
    // went in. NaN equals nothing, itself included, hence isnan for the last.
    EXPECT_EQ(GridSortOrder::roundedForSort(0), 0);
    EXPECT_EQ(GridSortOrder::roundedForSort(INFINITY), INFINITY);
    EXPECT_EQ(GridSortOrder::roundedForSort(-INFINITY), -INFINITY);
    EXPECT_TRUE(std::isnan(GridSortOrder::roundedForSort(NAN)));
}

// The comparison must be a strict weak ordering, or a stable sort over it is undefined: checked exhaustively over a
// table of keys that the collator holds equal though spelled differently, accents, NaN, infinities, equal numbers,
// and entries with and without a previous place, in both directions, held and not held.
TEST(GridSortOrderTest, ComparisonIsAStrictWeakOrdering)
{
    using Entry = GridSortOrder::Entry;
    // 12, 12.3 and 12.4 round alike and 13 stays apart, so some pairs are decided by the key and
    // others only by the place or the id. 0 and -0.0 are equal numbers with different bits.
    const std::vector<std::pair<SortKey, int>> keys = {
        {SortKey::text("A"), 5},       {SortKey::text("a"), 1},         {SortKey::text("A"), 0},
        {SortKey::text("é"), kNone},   {SortKey::text("e"), 2},         {SortKey::text("E"), kNone},
        {SortKey::text("file10"), 3},  {SortKey::text("file2"), kNone}, {SortKey::number(NAN), 4},
        {SortKey::number(NAN), kNone}, {SortKey::number(INFINITY), 6},  {SortKey::number(-INFINITY), kNone},
        {SortKey::number(12.3), 7},    {SortKey::number(12.4), 8},      {SortKey::number(12), kNone},
        {SortKey::number(0), 9},       {SortKey::number(-0.0), kNone},  {SortKey::number(13), 1},
    };
    std::vector<Entry> entries;
    // The remainder makes ids repeat across different keys: the entries at 1, 8 and 15 share
    // "id1". An id alone therefore doesn't tell two entries apart.
    for (std::size_t i = 0; i < keys.size(); ++i)
        entries.push_back(GridSortOrder::entry(keys[i].first, keys[i].second, QString("id%1").arg(i % 7)));
    // Two entries with one id and one place are the same entry to the order.
    entries.push_back(GridSortOrder::entry(SortKey::text("a"), 1, "id1"));
    const std::size_t n = entries.size();
    for (bool ascending : {true, false}) {
        for (bool hold : {false, true}) {
            const auto less = [&](std::size_t a, std::size_t b) {
                return GridSortOrder::precedes(entries[a], entries[b], ascending, hold);
            };
            // Neither goes before the other. This has to carry over from pair to pair as well: if
            // a ties with b and b with c but a goes before c, a sort could give different results
            // for different input orders.
            const auto equivalent = [&](std::size_t a, std::size_t b) { return !less(a, b) && !less(b, a); };
            for (std::size_t a = 0; a < n; ++a) {
                // No entry goes before itself, no pair goes before each other, and the triples
                // below check that the order carries over. Nineteen entries give 6859 triples for
                // each of the four settings, few enough to try them all.
                ASSERT_FALSE(less(a, a)) << a;
                for (std::size_t b = 0; b < n; ++b) {
                    ASSERT_FALSE(less(a, b) && less(b, a)) << a << " " << b;
                    for (std::size_t c = 0; c < n; ++c) {
                        if (less(a, b) && less(b, c)) {
                            ASSERT_TRUE(less(a, c)) << a << " " << b << " " << c << " asc " << ascending;
                        }
                        if (equivalent(a, b) && equivalent(b, c)) {
                            ASSERT_TRUE(equivalent(a, c)) << a << " " << b << " " << c;
                        }
                    }
                }
            }
        }
    }
    // NaN goes after every other number in both directions, and texts keep their side of the numbers.
    const Entry nan = GridSortOrder::entry(SortKey::number(NAN), kNone, "n");
    const Entry big = GridSortOrder::entry(SortKey::number(INFINITY), kNone, "b");
    const Entry text = GridSortOrder::entry(SortKey::text("x"), kNone, "t");
    for (bool ascending : {true, false})
        EXPECT_TRUE(GridSortOrder::precedes(big, nan, ascending, false));
    // NaN still counts as a number against a text: ascending puts numbers before texts, descending
    // puts texts first. Only its place among the numbers ignores the direction.
    EXPECT_TRUE(GridSortOrder::precedes(nan, text, true, false));
    EXPECT_TRUE(GridSortOrder::precedes(text, nan, false, false));
}

// Equal keys fall to the ids; a run of digits counts by its value, so pids and ids that end in one come in numeric
// order, and the order over such ids stays strict and total.
TEST(GridSortOrderTest, EqualKeysGoByIdWithDigitRunsAsNumbers)
{
    // In "a2b" and "a10" the runs 2 and 10 decide before the "b" is reached. "007" and "7" have
    // the same value, so the plain spelling decides and "0" comes first. The last pair doesn't fit
    // a 64-bit integer, so runs can't be compared by converting them to one.
    const struct {
        const char *first;
        const char *second;
    } cases[] = {
        {"3623", "11457"},
        {"9", "10"},
        {"proc:3623", "proc:11457"},
        {"app:900", "proc:1"},
        {"same:sh/412", "same:sh/4123"},
        {"a2b", "a10"},
        {"007", "7"},
        {"7", "08"},
        {"12", "12a"},
        {"1/", "12"},
        {"a-1", "a1"},
        {"a1", "a~"},
        {"", "0"},
        {"x99999999999999999999", "x100000000000000000000"},
    };
    std::vector<GridSortOrder::Entry> entries;
    for (const auto &c : cases) {
        // The same order is expected in both directions: the direction turns the keys round, not
        // the ids that break a tie.
        for (bool ascending : {true, false}) {
            const auto first = GridSortOrder::entry(SortKey::text("same"), kNone, c.first);
            const auto second = GridSortOrder::entry(SortKey::text("same"), kNone, c.second);
            EXPECT_TRUE(GridSortOrder::precedes(first, second, ascending, false))
                << c.first << " before " << c.second << " asc " << ascending;
            EXPECT_FALSE(GridSortOrder::precedes(second, first, ascending, false))
                << c.second << " after " << c.first << " asc " << ascending;
        }
        entries.push_back(GridSortOrder::entry(SortKey::number(1), kNone, c.first));
        entries.push_back(GridSortOrder::entry(SortKey::number(1), kNone, c.second));
    }
    const std::size_t n = entries.size();
    const auto less = [&](std::size_t a, std::size_t b) {
        return GridSortOrder::precedes(entries[a], entries[b], true, false);
    };
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            // "7" and "12" each stand in two cases, so the list holds equal entries, which must
            // tie. For two different ids exactly one has to go before the other, or rows with
            // equal keys would have no fixed order.
            if (entries[a].id != entries[b].id) {
                ASSERT_NE(less(a, b), less(b, a)) << entries[a].id.toStdString() << " " << entries[b].id.toStdString();
            }
            for (std::size_t c = 0; c < n; ++c) {
                if (less(a, b) && less(b, c)) {
                    ASSERT_TRUE(less(a, c));
                }
            }
        }
    }
}

// A level as the page hands it in: each node's key its payload, each shown one's place from `places`.
struct Level {
    // An id missing here counts as a row that was not shown before.
    QHash<QString, int> places;

    static GridNode::Ptr node(const QString &id, double key, GridNode::List children = {},
                              GridNode::Kind kind = GridNode::Kind::row)
    {
        return GridNode::make(id, kind, SortKey::number(key), std::move(children));
    }
    static GridNode::Ptr text(const QString &id, const QString &key)
    {
        return GridNode::make(id, GridNode::Kind::row, SortKey::text(key));
    }

    GridNode::List sorted(const GridSortOrder &order, GridNode::List level, bool hold) const
    {
        // For "value" the payload must hold a SortKey, or any_cast throws; for another column the
        // id serves as the text to sort by.
        const auto keyOf = [](const GridNode &node, const QString &column) {
            return column == QLatin1String("value") ? std::any_cast<SortKey>(node.payload) : SortKey::text(node.id);
        };
        const auto placeOf = [this](const GridNode &node) { return places.value(node.id, GridSortOrder::nowhere); };
        return order.sorted(std::move(level), hold, keyOf, placeOf);
    }
};

QString ids(const GridNode::List &list)
{
    QStringList result;
    for (const GridNode::Ptr &n : list)
        result.append(n->id);
    return result.join(QLatin1Char(' '));
}

TEST(GridSortOrderTest, HoldsWhileThePointerIsInsideAndForResortEveryAfterAResortUnlessTheUserChose)
{
    GridSortOrder order({"name", "value"}, "value", true);
    EXPECT_FALSE(order.decideHold(100, false)) << "the first update sorts";
    EXPECT_EQ(order.nextResort(), 102);
    // The re-sort at 100 opened a window of two seconds. 101.9 is still inside it, while 102
    // exactly is not and moves the end to 104. At 110 the pointer alone holds the order and the
    // end stays at 104. The user's choice then gets one re-sort in spite of the pointer, which
    // moves the end to 112.
    const struct {
        const char *what;
        Date now;
        bool pointerInside;
        bool choose;
        bool hold;
        Date nextResort;
    } steps[] = {
        {"within the window", 101.9, false, false, true, 102},
        {"the window over", 102, false, false, false, 104},
        {"pointer inside, window over", 110, true, false, true, 104},
        {"the user's choice re-sorts under the pointer", 110, true, true, false, 112},
        {"and only once", 110.5, true, false, true, 112},
        {"pointer gone, window over", 112.5, false, false, false, 114.5},
    };
    for (const auto &step : steps) {
        if (step.choose)
            order.choose("name", false);
        EXPECT_EQ(order.decideHold(step.now, step.pointerInside), step.hold) << step.what;
        EXPECT_EQ(order.nextResort(), step.nextResort) << step.what;
    }
    EXPECT_EQ(order.column(), "name");
    EXPECT_FALSE(order.ascending());
    // A new interval counts from the next re-sort. The window ending at 114.5 is over at 115, so
    // that call re-sorts and sets 115 + 0.5 = 115.5, and 115.4 is held.
    order.resortEvery = 0.5;
    EXPECT_FALSE(order.decideHold(115, false));
    EXPECT_TRUE(order.decideHold(115.4, false));
    EXPECT_EQ(order.nextResort(), 115.5);
}

TEST(GridSortOrderTest, AnUnknownColumnSortsByTheFirst)
{
    GridSortOrder order({"value", "name"}, "gone", false);
    EXPECT_EQ(order.column(), "value");
    EXPECT_EQ(order.section(), 0);
    const Level level;
    EXPECT_EQ(ids(level.sorted(order, {Level::node("a", 1), Level::node("b", 3), Level::node("c", 2)}, false)),
              "b c a");
    EXPECT_EQ(GridSortOrder({}, "value", true).column(), QString());
}

// Held, shown rows keep their places and new ones wait after them in key order; not held, keys decide and equal
// rounded keys keep their places. Children are sorted under a section, whose level keeps the page's order.
TEST(GridSortOrderTest, SortsEachLevelByKeyOrByPlaceWhileHeld)
{
    const GridSortOrder order({"name", "value"}, "value", true);
    Level level;
    level.places = {{"c", 0}, {"a", 1}, {"b", 2}};
    // Builds new nodes for each call, so both sorts start from the same given order.
    const auto tree = [] {
        return GridNode::List{Level::node("a", 1), Level::node("b", 12.3), Level::node("new2", 7),
                              Level::node("c", 12.4), Level::node("new1", 0)};
    };
    // c, a and b keep places 0, 1 and 2 whatever their keys; new1 with key 0 and new2 with key 7
    // follow by key.
    EXPECT_EQ(ids(level.sorted(order, tree(), true)), "c a b new1 new2");
    // 12.3 and 12.4 both round to 12, so b and c tie by key and c comes first for its place 0
    // against 2.
    EXPECT_EQ(ids(level.sorted(order, tree(), false)), "new1 a new2 c b");

    // Two rows from different parents that had one place go by key, held or not.
    level.places = {{"x", 0}, {"y", 0}, {"z", 1}};
    EXPECT_EQ(ids(level.sorted(order, {Level::node("z", 0), Level::node("x", 5), Level::node("y", 4)}, true)), "y x z");

    // By key the top level would read loose, s1, s2. The sections keep it as given, and that
    // covers the loose row between them, while the children of each section are still sorted.
    const GridNode::List sections =
        level.sorted(order,
                     {Level::node("s2", 9, {Level::node("m", 3), Level::node("k", 1)}, GridNode::Kind::section),
                      Level::node("loose", 0), Level::node("s1", 1, {Level::text("t", "b"), Level::text("u", "a")})},
                     false);
    EXPECT_EQ(ids(sections), "s2 loose s1");
    EXPECT_EQ(ids(sections[0]->children), "k m");
    EXPECT_EQ(ids(sections[2]->children), "u t") << "texts by their keys, not their ids";
}

} // namespace
