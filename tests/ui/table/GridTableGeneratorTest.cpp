// A seeded generator of update sequences: random trees with churn, kind and parent changes, expansion, selection,
// the pointer going in and out, time passing and header clicks. After every update each level's shown order is
// compared with an order computed here from the rules, every shown node must carry the newest payload, the model
// tester watches every change, and no model reset may happen once rows are shown.
#include "support/GridFixture.h"

#include "ui/kit/TextOrder.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

using namespace corvint;
using namespace corvint::test;

namespace {

// The ids' own order: split into runs of digits, read as numbers, and single other characters; equal splits fall
// back to the plain order of code points.
bool idBefore(const QString &a, const QString &b)
{
    using Piece = std::pair<std::u32string, bool>; // text, is a number
    // Cuts "a010" into "a" and the number "10". Only ASCII digits form runs; another character is
    // a piece by itself, taken as a whole code point and not as half of a surrogate pair.
    const auto split = [](const QString &id) {
        std::vector<Piece> pieces;
        for (const char32_t c : id.toStdU32String()) {
            const bool digit = c >= U'0' && c <= U'9';
            if (digit && !pieces.empty() && pieces.back().second)
                pieces.back().first += c;
            else
                pieces.push_back({std::u32string(1, c), digit});
        }
        // Without leading zeros the longer of two runs is the larger number. One digit has to
        // stay, so that "000" becomes "0" and not an empty piece.
        for (Piece &p : pieces)
            if (p.second)
                while (p.first.size() > 1 && p.first.front() == U'0')
                    p.first.erase(0, 1);
        return pieces;
    };
    const std::vector<Piece> x = split(a);
    const std::vector<Piece> y = split(b);
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        // Runs of equal length sort by value when compared as text, so the numbers are never
        // converted and can't overflow however long the id is.
        if (x[i].second && y[i].second) {
            if (x[i].first.size() != y[i].first.size())
                return x[i].first.size() < y[i].first.size();
        }
        if (x[i].first != y[i].first)
            return x[i].first < y[i].first;
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    // Reached when the pieces are the same, as for "007" and "7". It keeps two different ids from
    // ever tying.
    return a.toStdU32String() < b.toStdU32String();
}

// The test's own copy of a node, made of plain values. The table takes over the nodes built from
// it, so this copy is what the shown rows are checked against afterwards.
struct Desc {
    QString id;
    GridNode::Kind kind = GridNode::Kind::row;
    // When set, it is the key and the text is ignored.
    std::optional<double> number;
    QString text;
    std::vector<Desc> children;

    SortKey key() const { return number ? SortKey::number(*number) : SortKey::text(text); }
};

// Children are built first because make() takes them ready. The key goes in as the payload, which
// expectShown() later reads back to tell whether the row carries the newest data.
GridNode::Ptr build(const Desc &desc)
{
    NodeList children;
    for (const Desc &child : desc.children)
        children.push_back(build(child));
    return GridNode::make(desc.id, desc.kind, desc.key(), std::move(children));
}

// The way back from build(), for a header click, where there is no new tree to compare with. The
// payload must hold a SortKey, or any_cast throws.
Desc describe(const GridNode &node)
{
    Desc desc{node.id, node.kind, {}, {}, {}};
    const SortKey key = std::any_cast<SortKey>(node.payload);
    if (key.isNumber())
        desc.number = key.asNumber();
    else
        desc.text = key.asText();
    for (const auto &child : node.children)
        desc.children.push_back(describe(*child));
    return desc;
}

double twoDigits(double v)
{
    // These have no usable logarithm, so they must return before it is taken.
    if (v == 0 || std::isinf(v) || std::isnan(v))
        return v;
    // The power of ten of the second digit. For 1250 the logarithm is about 3.1, so the magnitude
    // is 100, and 12.5 rounds to 13 and gives 1300; 99.5 has magnitude 1 and gives 100.
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 1);
    return std::round(v / magnitude) * magnitude;
}

// The expected order of one level, written from the rules rather than from the table's code.
std::vector<const Desc *> expectedOrder(const std::vector<Desc> &level, const std::map<QString, int> &previous,
                                        const QString &column, bool ascending, bool hold)
{
    // The pointers lead into `level`, so the result is good only while the caller keeps that
    // vector alive and unchanged.
    std::vector<const Desc *> order;
    for (const Desc &d : level)
        order.push_back(&d);
    // A single section is enough to keep the whole level in the order it was given, loose rows
    // included.
    for (const Desc &d : level) {
        if (d.kind == GridNode::Kind::section)
            return order;
    }
    // Rows not shown before share the largest place. They come after the others when places
    // decide, and tie among themselves, so the next rule orders them.
    const auto place = [&](const Desc *d) {
        const auto found = previous.find(d->id);
        return found == previous.end() ? std::numeric_limits<int>::max() : found->second;
    };
    // -1: a first, 1: b first, 0: undecided.
    const auto byKey = [&](const Desc *a, const Desc *b) -> int {
        const bool aNumber = column == "value" && a->number.has_value();
        const bool bNumber = column == "value" && b->number.has_value();
        if (aNumber && bNumber) {
            const double x = twoDigits(*a->number);
            const double y = twoDigits(*b->number);
            // Must come before the comparisons below. With a NaN both x == y and x < y are false,
            // so a pair would get the same answer whichever way round it was asked, and
            // stable_sort needs a consistent order. The result ignores the direction, which keeps
            // NaN after the other numbers.
            if (std::isnan(x) || std::isnan(y))
                return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
            if (x == y)
                return 0;
            return (x < y) == ascending ? -1 : 1;
        }
        // A number against a text: numbers come first when ascending, texts when descending.
        if (aNumber != bNumber)
            return aNumber == ascending ? -1 : 1;
        const QString at = column == "value" ? a->text : a->id;
        const QString bt = column == "value" ? b->text : b->id;
        const int c = TextOrder::compare(at, bt);
        if (c == 0)
            return 0;
        return (c < 0) == ascending ? -1 : 1;
    };
    // While held, the place decides first and the key only between equal places. Otherwise the key
    // decides and the place breaks its ties. The id comes last in both cases.
    std::stable_sort(order.begin(), order.end(), [&](const Desc *a, const Desc *b) {
        if (hold && place(a) != place(b))
            return place(a) < place(b);
        if (const int k = byKey(a, b))
            return k < 0;
        if (place(a) != place(b))
            return place(a) < place(b);
        return idBefore(a->id, b->id);
    });
    return order;
}

class GridTableGeneratorTest : public GridFixture {
protected:
    // The fixed seed makes a failing step come up again in the next run. One more or one fewer
    // draw anywhere changes the sequence after it, and the distributions may give other values
    // with another standard library.
    std::mt19937 rng{20261214};

    // Gives 0 to n - 1; n must be at least 1, so callers make sure that a list has entries before
    // picking from it.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // `used` holds the ids of the whole tree, not of one level, because places and payloads are
    // looked up by id alone.
    Desc randomRow(const QString &id, int depth, std::set<QString> &used)
    {
        Desc d{id, GridNode::Kind::row, {}, {}, {}};
        // Few values with many ties: 12, 12.3 and 12.4 meet at 12, and 99.5 meets 100, so places
        // and ids often have to decide.
        static const double numbers[] = {1, 2, 3, 12, 12.3, 12.4, 13, 99.5, 100, 0, -4, NAN, INFINITY, 1234, 1250};
        static const char *texts[] = {"alpha", "Alpha", "beta", "file2", "file10", "é", "e"};
        if (chance(0.85))
            d.number = numbers[pick(std::size(numbers))];
        else
            d.text = texts[pick(std::size(texts))];
        // Rows nest at most two levels below depth 0. The child ids come from a pool of 30 shared
        // by all parents, so from one update to the next a child often turns up under another
        // parent.
        if (depth < 2 && chance(0.3)) {
            const int kids = pick(4);
            for (int i = 0; i < kids; ++i) {
                const QString kid = QString("m%1").arg(pick(30));
                if (used.insert(kid).second)
                    d.children.push_back(randomRow(kid, depth + 1, used));
            }
        }
        return d;
    }

    std::vector<Desc> randomTree()
    {
        std::set<QString> used;
        std::vector<Desc> rows;
        // Makes 3 to 27 draws from 40 ids and drops the repeats. Successive trees overlap in part,
        // so rows go, come and return.
        const int count = 3 + pick(25);
        for (int i = 0; i < count; ++i) {
            const QString id = QString("r%1").arg(pick(40));
            if (used.insert(id).second)
                rows.push_back(randomRow(id, 0, used));
        }
        if (chance(0.4)) {
            // Sections, sometimes named like a row that was shown before (a kind change).
            std::vector<Desc> top;
            const int sections = 1 + pick(3);
            for (int s = 0; s < sections; ++s) {
                // A name already taken in this tree is skipped, so an "r" name that gets through
                // belongs to no row here but may have been one in an earlier update.
                const QString id = chance(0.3) ? QString("r%1").arg(pick(40)) : QString("S%1").arg(s);
                if (!used.insert(id).second)
                    continue;
                top.push_back({id, GridNode::Kind::section, {}, id, {}});
            }
            // If each section's name was taken, there is none to put the rows into, and the tree
            // stays flat.
            if (!top.empty()) {
                for (Desc &r : rows)
                    top[pick(int(top.size()))].children.push_back(std::move(r));
                // Added after the rows are handed out, so that none of them lands under it.
                if (chance(0.3))
                    top.push_back(randomRow(QString("loose%1").arg(pick(3)), 1, used));
                return top;
            }
        }
        return rows;
    }

    // Ids are unique within a tree, so one map serves all its levels. A place counts within its
    // own level, so rows of different parents can share one. Take it before the update or header
    // click it is compared with, as that changes the order.
    std::map<QString, int> positions() const
    {
        std::map<QString, int> out;
        const auto walk = [&](const auto &self, const NodeList &list) -> void {
            for (std::size_t i = 0; i < list.size(); ++i) {
                out[list[i]->id] = int(i);
                self(self, list[i]->children);
            }
        };
        walk(walk, table->roots());
        return out;
    }

    // Every shown node is where its index says, so the model answers parent() and index() alike.
    void expectLinked(int step)
    {
        const GridItemModel &model = *table->model();
        const auto walk = [&](const auto &self, const NodeList &list, const GridNode *parent) -> void {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const QModelIndex index = model.indexOf(list[i].get());
                ASSERT_TRUE(model.isAttached(list[i].get())) << list[i]->id.toStdString() << " step " << step;
                ASSERT_EQ(index.row(), int(i)) << "step " << step;
                // For a top row the parent is null, so indexOf(nullptr) has to match what parent()
                // gives for it.
                ASSERT_EQ(model.parent(index), model.indexOf(parent)) << list[i]->id.toStdString() << " step " << step;
                self(self, list[i]->children, list[i].get());
            }
        };
        walk(walk, table->roots(), nullptr);
    }

    void expectShown(const std::vector<Desc> &level, const NodeList &shownLevel, const std::map<QString, int> &before,
                     bool hold, int step)
    {
        const auto order = expectedOrder(level, before, table->sortColumn(), table->sortAscending(), hold);
        QStringList want;
        for (const Desc *d : order)
            want.append(d->id);
        // Must pass before the loop below, which uses the same index for the expected and the
        // shown rows.
        ASSERT_EQ(ids(shownLevel), want.join(' ')) << "step " << step << " hold " << hold;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const GridNode &node = *shownLevel[i];
            ASSERT_EQ(node.kind, order[i]->kind) << "step " << step;
            // A NaN key doesn't equal even itself, so for such a row the comparison has to come
            // out false, and for any other row true.
            ASSERT_EQ(std::any_cast<SortKey>(node.payload) == order[i]->key(),
                      !(order[i]->number && std::isnan(*order[i]->number)))
                << "the newest payload, step " << step;
            expectShown(order[i]->children, node.children, before, hold, step);
        }
    }
};

TEST_F(GridTableGeneratorTest, RandomUpdateSequencesKeepTheModelConsistentAndOrdered)
{
    make();
    show();
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    // The test keeps its own account of the hold from here on: the pointer's state and the time of
    // the next re-sort. Starting in the distant past lets the first update sort.
    bool inside = false;
    Date nextResort = distantPast;
    int reports = 0;
    QObject::connect(table.get(), &GridTableController::selectedRowsChanged, [&](const NodeList &) { ++reports; });
    for (int step = 0; step < 2500; ++step) {
        // What the user does between two ticks.
        if (chance(0.15)) {
            inside = !inside;
            pointer(inside);
        }
        clock.advance(std::chrono::milliseconds(pick(1500)));
        if (!table->roots().empty()) {
            std::vector<QModelIndex> rows;
            // Collects the rows that can be seen, leaving out those under a collapsed parent. The
            // check for a filled table ensures that there is at least one to pick.
            for (QModelIndex i = table->model()->index(0, 0); i.isValid(); i = outline().indexBelow(i))
                rows.push_back(i);
            if (chance(0.3)) {
                const QModelIndex i = rows[pick(int(rows.size()))];
                outline().setExpanded(i, !outline().isExpanded(i));
            }
            if (chance(0.2)) {
                QItemSelection selection;
                for (int k = 0; k < 3; ++k) {
                    const QModelIndex i = rows[pick(int(rows.size()))];
                    selection.select(i, i);
                }
                outline().selectionModel()->select(selection,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            if (chance(0.03)) {
                // A header click re-sorts the shown tree at once.
                const auto before = positions();
                // The expected order is worked out from the rows as they stand, so a level with
                // sections must come out of the click unchanged.
                std::vector<Desc> shownTree;
                for (const auto &n : table->roots())
                    shownTree.push_back(describe(*n));
                const int resetsBefore = int(resets.count());
                QHeaderView *header = outline().header();
                const int section = pick(2);
                const Qt::SortOrder order = chance(0.5) ? Qt::AscendingOrder : Qt::DescendingOrder;
                // A click that would change nothing is passed over, and the rest of the step goes
                // with it, the update included.
                if (header->sortIndicatorSection() == section && header->sortIndicatorOrder() == order)
                    continue;
                header->setSortIndicator(section, order);
                // A click sorts even with the pointer inside and opens a new window of two
                // seconds, so the updates that follow are held until it ends.
                nextResort = clock.wall() + 2;
                ASSERT_EQ(resets.count(), resetsBefore) << "step " << step;
                ASSERT_NO_FATAL_FAILURE(expectShown(shownTree, table->roots(), before, false, step));
            }
        }

        // Now and then the table is emptied, which exercises the empty label and the filling that
        // follows.
        const std::vector<Desc> tree = chance(0.02) ? std::vector<Desc>{} : randomTree();
        NodeList nodes;
        for (const Desc &d : tree)
            nodes.push_back(build(d));
        const auto before = positions();
        const bool wasEmpty = table->roots().empty();
        // Has to be settled before update(), from the same clock reading. A re-sort at 100 holds
        // the updates before 102; one at exactly 102 sorts again.
        const bool hold = inside || clock.wall() < nextResort;
        if (!hold)
            nextResort = clock.wall() + 2;
        const int resetsBefore = int(resets.count());
        table->update(std::move(nodes));
        // Filling an empty table may reset the model. Once rows are shown, a reset would cost the
        // view its expansion and selection.
        if (!wasEmpty) {
            ASSERT_EQ(resets.count(), resetsBefore) << "no reset once rows are shown, step " << step;
        }
        ASSERT_NO_FATAL_FAILURE(expectShown(tree, table->roots(), before, hold, step));
        ASSERT_NO_FATAL_FAILURE(expectLinked(step));

        // The selected nodes and the selected ids must still name the same rows after rows have
        // come, gone and moved.
        QSet<QString> selected;
        for (const auto &n : table->selectedNodes())
            selected.insert(n->id);
        ASSERT_EQ(selected, table->selectedIDs()) << "step " << step;
        // isHidden() tells whether the label itself was hidden, whatever the state of the widgets
        // around it.
        ASSERT_EQ(table->emptyLabel()->isHidden(), !tree.empty());
    }
    // Shows that the selection signal was heard at all during the run.
    EXPECT_GT(reports, 0);
}

} // namespace
