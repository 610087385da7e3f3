// The outline table's work per tick: update(roots:) with a fresh tree of 1,000 or 2,000 rows, flat (17 columns, 9
// shown) or as a tree (3 sections, groups with members, a tenth of the groups expanded), with 5 % of the rows
// replaced and 30 % of the figures changed per tick, re-sort allowed or held; and the worst case, one level of 2,000
// rows reversed. Offscreen, in a 1180 x 740 window. Besides the time per tick, the counters give the median and 95th
// percentile in milliseconds of the whole update ("total"), the sort, "grid.diff" and "grid.refresh".
#include "core/ManualClock.h"
#include "platform/SettingsStore.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include "QuietModel.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

using namespace corvint;
using bench::ensureApplication;

namespace {

// Column "cN" shows figure N - 1, which the table source below works out from the id. Columns 0 to
// 8 start visible, taking 260 + 8 * 70 = 820 pixels, and the name can't be hidden.
std::vector<GridColumn> benchColumns()
{
    std::vector<GridColumn> columns;
    for (int i = 0; i < 17; ++i) {
        GridColumn c;
        c.id = i == 0 ? QStringLiteral("name") : QStringLiteral("c%1").arg(i);
        c.title = c.id;
        c.width = i == 0 ? 260 : 70;
        c.minWidth = 40;
        c.alignment = i == 0 ? Qt::AlignLeft : Qt::AlignRight;
        c.canHide = i != 0;
        c.hiddenByDefault = i >= 9;
        c.descendingFirst = i != 0;
        columns.push_back(c);
    }
    return columns;
}

// An empty figures list marks a section heading, which is shown and sorted by its id.
struct Row {
    QString id;
    std::vector<double> figures;
};

// Holds the rows that the table's trees are made from. After construction the vector never changes
// size: a tick replaces and edits rows in place, so the row pointers that nodes carry stay valid.
// A node from an earlier tree therefore reads the row's present contents. The world must outlive
// its trees.
class World {
public:
    World(int rows, bool tree) : m_tree(tree)
    {
        for (int i = 0; i < rows; ++i)
            m_rows.push_back(makeRow());
    }

    // One tick: 5 % of the rows replaced, 30 % of the figures changed.
    void tick()
    {
        // The upper bound is the last index, so there must be at least one row.
        std::uniform_int_distribution<int> any(0, int(m_rows.size()) - 1);
        // 50 draws for 1,000 rows. A position can be drawn twice, so slightly fewer rows may
        // change. The newcomer has a new id, so to the table one row left and another arrived.
        for (std::size_t i = 0; i < m_rows.size() / 20; ++i)
            m_rows[std::size_t(any(m_rng))] = makeRow();
        std::bernoulli_distribution change(0.3);
        std::uniform_real_distribution<double> value(0, 100);
        for (Row &r : m_rows) {
            for (double &f : r.figures) {
                if (change(m_rng))
                    f = value(m_rng);
            }
        }
    }

    // Flat worlds give one node per row, in order; tree worlds give three section nodes with the
    // groups below them. Each call makes new nodes, so the table has to match old and new by id,
    // as with a fresh snapshot.
    GridNode::List tree() const
    {
        const auto node = [](const Row &r, GridNode::Kind kind, GridNode::List children = {}) {
            return GridNode::make(r.id, kind, &r, std::move(children));
        };
        GridNode::List out;
        if (!m_tree) {
            out.reserve(m_rows.size());
            for (const Row &r : m_rows)
                out.push_back(node(r, GridNode::Kind::row));
            return out;
        }
        // Groups of one leader and up to four members, spread over three sections.
        GridNode::List sections[3];
        // The leader's index sets both group size and section. Leaders 0, 1, 3 and 7 take 0, 1, 3
        // and 2 members, and the pattern repeats from row 10, giving 400 groups per 1,000 rows.
        // The second bound stops a last group from running past the end.
        for (std::size_t i = 0; i < m_rows.size();) {
            const std::size_t members = std::min<std::size_t>(i % 5, m_rows.size() - i - 1);
            GridNode::List children;
            for (std::size_t k = 1; k <= members; ++k)
                children.push_back(node(m_rows[i + k], GridNode::Kind::row));
            sections[i % 3].push_back(node(m_rows[i], GridNode::Kind::row, std::move(children)));
            i += members + 1;
        }
        for (int s = 0; s < 3; ++s) {
            // Static because nodes keep pointers to these rows after the function returns.
            static const Row heads[3] = {{"Apps", {}}, {"Background", {}}, {"System", {}}};
            out.push_back(node(heads[s], GridNode::Kind::section, std::move(sections[s])));
        }
        return out;
    }

private:
    Row makeRow()
    {
        // The counter never goes back, so a replaced row's id isn't used again.
        Row r{QStringLiteral("same:apps:1000:process %1").arg(m_next++), {}};
        std::uniform_real_distribution<double> value(0, 100);
        for (int i = 0; i < 16; ++i)
            r.figures.push_back(value(m_rng));
        return r;
    }

    bool m_tree;
    std::mt19937 m_rng{11};
    int m_next = 0;
    std::vector<Row> m_rows;
};

// The table under test together with its source of keys and cells. An application must exist
// before one is made. Settings and clock are declared before the controller, which is built from
// them and destroyed first.
struct Table final : GridTableSource {
    Table()
        : settings(dir.filePath("settings.json")),
          table("bench", true, true, benchColumns(), "c1", false, settings, clock)
    {
        table.setFadesRows(false);
        table.setSource(this);
        QWidget *view = table.view();
        view->resize(1180, 740);
        view->show();
        QApplication::processEvents();
    }

    SortKey sortKey(const GridNode &node, const QString &column) const override
    {
        const Row *r = std::any_cast<const Row *>(node.payload);
        if (column == QLatin1String("name") || r->figures.empty())
            return SortKey::text(r->id);
        // "c3" loses its letter and becomes index 2.
        return SortKey::number(r->figures[std::size_t(column.mid(1).toInt() - 1)]);
    }
    GridCell cell(const GridNode &node, const QString &column) const override
    {
        const Row *r = std::any_cast<const Row *>(node.payload);
        GridCell cell;
        if (column == QLatin1String("name") || r->figures.empty()) {
            cell.text = r->id;
        } else {
            const double v = r->figures[std::size_t(column.mid(1).toInt() - 1)];
            cell.text = QString::number(v, 'f', 1);
            // The world's figures run from 0 to 100; the meter takes a fraction.
            cell.meter = v / 100;
        }
        return cell;
    }
    std::unique_ptr<QMenu> menu(const GridNode::List &) override { return nullptr; }

    QTemporaryDir dir;
    SettingsStore settings;
    ManualClock clock;
    GridTableController table;
};

// Takes a copy, so sorting leaves the caller's order alone. The index is rounded down: for 200
// values the median is entry 100 and the 95th percentile entry 190, counted from 0. The bound
// keeps p = 1 inside the list.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Each series is sorted by itself, so the medians of the parts can come from different ticks and
// needn't add up to the median of the total.
void report(benchmark::State &state, const std::vector<GridTableController::UpdateTimes> &times)
{
    std::vector<double> total, sort, diff, refresh;
    for (const auto &t : times) {
        total.push_back(t.total);
        sort.push_back(t.sort);
        diff.push_back(t.diff);
        refresh.push_back(t.refresh);
    }
    state.counters["total_med"] = percentile(total, 0.5);
    state.counters["total_p95"] = percentile(total, 0.95);
    state.counters["sort_med"] = percentile(sort, 0.5);
    state.counters["sort_p95"] = percentile(sort, 0.95);
    state.counters["diff_med"] = percentile(diff, 0.5);
    state.counters["diff_p95"] = percentile(diff, 0.95);
    state.counters["refresh_med"] = percentile(refresh, 0.5);
    state.counters["refresh_p95"] = percentile(refresh, 0.95);
}

// Arguments: rows, tree (0 or 1), held (0 or 1).
void BM_GridUpdate(benchmark::State &state)
{
    ensureApplication();
    const int rows = int(state.range(0));
    const bool tree = state.range(1) != 0;
    const bool held = state.range(2) != 0;
    World world(rows, tree);
    Table t;
    // The first filling of the table happens here, so the loop measures changes to a filled table.
    t.table.update(world.tree());
    if (tree) {
        // A tenth of the groups expanded.
        int n = 0;
        for (const auto &s : t.table.roots()) {
            for (const auto &g : s->children) {
                // The counter advances just for groups with members, through all sections: of 300
                // such groups at 1,000 rows, 30 are opened.
                if (!g->children.empty() && n++ % 10 == 0)
                    t.table.outline()->expand(t.table.model()->indexOf(g.get()));
            }
        }
    }
    // Offscreen there is no real pointer, so an Enter event tells the table that one is over its
    // rows.
    if (held) {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(t.table.outline()->viewport(), &enter);
    }
    std::vector<GridTableController::UpdateTimes> times;
    for (auto _ : state) {
        state.PauseTiming();
        world.tick();
        GridNode::List next = world.tree();
        // Every tick may re-sort unless held.
        t.clock.advance(std::chrono::seconds(3));
        state.ResumeTiming();
        t.table.update(std::move(next));
        state.PauseTiming();
        // Holds the latest update's times alone, so they must be collected before the next update.
        times.push_back(t.table.lastUpdateTimes());
        // Paint as the window would, outside the measured update.
        QApplication::processEvents();
        // The next pass begins by pausing the timer, so it must be running again here.
        state.ResumeTiming();
    }
    report(state, times);
}
// Eight combinations, each with exactly 200 ticks, so the percentiles rest on the same number of
// samples.
BENCHMARK(BM_GridUpdate)
    ->ArgNames({"rows", "tree", "held"})
    ->ArgsProduct({{1000, 2000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// One level of 2,000 rows reversed on every tick: the layout-change path.
void BM_GridReverse(benchmark::State &state)
{
    ensureApplication();
    std::vector<Row> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back({QStringLiteral("row %1").arg(i, 4, 10, QChar('0')), {double(i)}});
    Table t;
    const auto tree = [&] {
        GridNode::List out;
        for (const Row &r : rows)
            out.push_back(GridNode::make(r.id, GridNode::Kind::row, &r));
        return out;
    };
    t.table.update(tree());
    std::vector<GridTableController::UpdateTimes> times;
    for (auto _ : state) {
        state.PauseTiming();
        // Changing the sign turns the ascending order 0, 1, 2 into 0, -1, -2, the exact reverse.
        // The ids stay, so rows move but none are added or removed.
        for (Row &r : rows)
            r.figures[0] = -r.figures[0];
        GridNode::List next = tree();
        // Moves the clock on, as in the run above, so that the table may sort again on this tick.
        t.clock.advance(std::chrono::seconds(3));
        state.ResumeTiming();
        t.table.update(std::move(next));
        state.PauseTiming();
        times.push_back(t.table.lastUpdateTimes());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, times);
}
BENCHMARK(BM_GridReverse)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
