// Drawing the outline table: a full repaint of the visible rows of a 1,000- and a 2,000-row table in a 1180 x 740
// window (10 columns, meters on), with the time spent in cell drawing per frame; and sorting 1,000 and 2,000 names
// with the shared collator, compared directly and through precomputed sort keys.
#include "core/UITiming.h"
#include "ui/kit/Icons.h"
#include "ui/kit/TextOrder.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridHeaderView.h"
#include "ui/table/GridOutlineView.h"

#include "QuietModel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

using namespace corvint;

namespace {

// The fixed seed repeats the same list in each run, so both sorting benchmarks order the same
// names. Names may occur twice, which is why the sorts are stable ones.
QStringList names(int count)
{
    std::mt19937 rng(11);
    const QStringList stems = {"kworker/",    "Web Content",    "systemd-",        "gvfsd-",
                               "python3",     "Xorg",           "pipewire",        "evolution-",
                               "gnome-shell", "tracker-miner-", "Isolated Web Co", "dbus-daemon"};
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << stems[rng() % stems.size()] + QString::number(rng() % 400) + (rng() % 3 ? "" : " Helper");
    return result;
}

// The application exists before any widget member does.
struct WithApplication {
    WithApplication() { bench::ensureApplication(); }
};

struct Fixture : WithApplication {
    explicit Fixture(int rows)
    {
        const int columns = 10;
        model.setColumnCount(columns);
        const QStringList rowNames = names(rows);
        std::mt19937 rng(5);
        const QStringList symbols = {"gearshape", "terminal", "macwindow", "cpu"};
        for (int r = 0; r < rows; ++r) {
            QList<QStandardItem *> items;
            for (int c = 0; c < columns; ++c) {
                GridCell cell;
                // The remainders mix the decorations so that the visible rows take different
                // drawing paths: row 0 has an icon and a suffix, row 1 the "terminal" symbol and
                // row 7 a symbol and a suffix.
                if (c == 0) {
                    cell.text = rowNames[r];
                    if (r % 3 == 0)
                        cell.icon = Icons::executable();
                    else
                        cell.iconSymbol = symbols[r % symbols.size()];
                    if (r % 7 == 0)
                        cell.suffix = QStringLiteral("(4)");
                } else if (c == 1) {
                    // Mostly empty cells: text on each fifth row, a trailing symbol on each
                    // eleventh, both on rows such as 0 and 55.
                    cell.text = r % 5 ? QString() : QStringLiteral("Suspended");
                    if (r % 11 == 0)
                        cell.trailingSymbol = Icons::symbol("leaf.fill", 11);
                } else {
                    // From 0.000 to 0.999, so the text runs from 0.0 to 99.9 and the meter gets
                    // the same share as a fraction.
                    const double share = (rng() % 1000) / 1000.0;
                    cell.text = QString::number(share * 100, 'f', 1);
                    cell.meter = share;
                    cell.heat = share;
                }
                auto *item = new QStandardItem;
                item->setData(QVariant::fromValue(cell), GridCellDelegate::CellRole);
                item->setData(c < 2 ? int(Qt::AlignLeft) : int(Qt::AlignRight), Qt::TextAlignmentRole);
                items << item;
                // Appended row by row, which the lookup below relies on to find a cell by
                // position.
                cells.push_back(cell);
            }
            model.appendRow(items);
        }
        delegate.setShowsMeter(true);
        delegate.setHeatEnabled(false);
        // The table's own lookup, as the controller gives it: no QVariant per paint.
        delegate.setCellLookup([this](const QModelIndex &index) -> const GridCell * {
            // The 10 must equal the column count above: row 3, column 2 is cell 32. The pointer
            // stays valid because the vector no longer grows once the rows are built.
            return &cells[std::size_t(index.row()) * 10 + std::size_t(index.column())];
        });
        view.setHeader(new GridHeaderView(&view));
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setUniformRowHeights(true);
        view.header()->setFixedHeight(52);
        // 300 + 9 * 86 = 1074 pixels, less than the window's 1180, so each column is in view and
        // gets drawn.
        view.header()->resizeSection(0, 300);
        for (int c = 1; c < columns; ++c)
            view.header()->resizeSection(c, 86);
        view.resize(1180, 740);
        view.show();
        QApplication::processEvents();
        view.scrollToTop();
        // One selected row near the top puts the highlighted drawing into each frame too.
        view.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Taken after the window is shown and its events have run, when the viewport has its final
        // size.
        frame = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // The view is declared after the model, cells and delegate it uses, and so is destroyed before
    // them.
    QStandardItemModel model;
    std::vector<GridCell> cells;
    GridCellDelegate delegate;
    GridOutlineView view;
    QImage frame;
};

void BM_GridRepaint(benchmark::State &state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    // Cell timing is on just for this run. The total before the loop is subtracted afterwards, so
    // drawing done earlier doesn't count towards the frames.
    UITiming::setOn(true);
    const double before = UITiming::total("cell.draw");
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Renders straight into the image, so each iteration is one whole frame and not a paint
        // event that Qt could merge with others.
        fixture.view.viewport()->render(&fixture.frame);
        ++frames;
    }
    state.counters["cell.draw ms/frame"] = (UITiming::total("cell.draw") - before) / double(frames);
    state.counters["rows shown"] = double(fixture.view.viewport()->height()) / fixture.view.sizeHintForRow(0);
    UITiming::setOn(false);
}
BENCHMARK(BM_GridRepaint)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SortNamesWithCompare(benchmark::State &state)
{
    bench::ensureApplication();
    const QStringList source = names(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Begins each iteration from the unsorted names; sorting in place would hand later
        // iterations a sorted list. The string list is shared until begin() detaches it, so its
        // copying is timed with the sort.
        QStringList list = source;
        std::stable_sort(list.begin(), list.end(),
                         [](const QString &a, const QString &b) { return TextOrder::compare(a, b) < 0; });
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_SortNamesWithCompare)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SortNamesWithSortKeys(benchmark::State &state)
{
    bench::ensureApplication();
    const QStringList source = names(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Making the keys is timed along with sorting them, so the result is the full cost to set
        // against direct comparison. The index leads from a sorted key back to its name, and equal
        // names keep rising indexes.
        std::vector<std::pair<QCollatorSortKey, int>> keyed;
        keyed.reserve(std::size_t(source.size()));
        for (int i = 0; i < source.size(); ++i)
            keyed.emplace_back(TextOrder::sortKey(source[i]), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
        benchmark::DoNotOptimize(keyed);
    }
}
BENCHMARK(BM_SortNamesWithSortKeys)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
