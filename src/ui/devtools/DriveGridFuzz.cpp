/*
 * Feeds an off-screen table one random tree after another and checks that its rows, values and
 * painted cells match the tree it was last given. gridFuzz() sets up the window and the random
 * source and loops. Each iteration builds a tree along with a record of its values, moves a
 * pretend pointer, updates the table, toggles and selects rows, paints once and then compares. The
 * order matters: the paint fills the map of painted texts that the last comparison reads. All
 * random choices come from one seeded generator, so a printed seed repeats the choices.
 */
#include "core/Format.h"
#include "platform/SettingsStore.h"
#include "proc/ProcFiles.h"
#include "ui/devtools/Drive.h"
#include "ui/devtools/Shots.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/GridTableController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <map>
#include <random>

namespace corvint::Drive {

namespace {

using NodeList = GridNode::List;

// One top row of the random tree, without its value: k = 7 with kids 0 and 2 becomes row "r7" with
// children "r7/c0" and "r7/c2", under "s1" when section is 1 and the tree is grouped.
struct ModelEntry {
    int k = 0;
    int section = 0;
    std::vector<int> kids;
};

std::optional<int> intPayload(const GridNode &node)
{
    // The pointer form gives null for a payload of another type instead of throwing; section nodes
    // carry a string.
    if (const int *value = std::any_cast<int>(&node.payload))
        return *value;
    return std::nullopt;
}

QString valueText(const GridNode &node)
{
    // -1 is outside the values the trees use, so a missing number can't look like a real one.
    return QString::number(intPayload(node).value_or(-1));
}

// The process's memory use as text, printed now and then so that growth over a long run shows.
// Reads as zero bytes when the status can't be read or parsed.
QString footprint()
{
    QFile file(QStringLiteral("/proc/self/status"));
    ProcFiles::Status status;
    if (!file.open(QIODevice::ReadOnly))
        return Format::bytes(0);
    const QByteArray text = file.readAll();
    if (!ProcFiles::parseStatus(std::string_view(text.constData(), std::size_t(text.size())), status))
        return Format::bytes(0);
    return Format::bytes(status.memoryBytes());
}

// The ids are the same for every base and only the values differ: 100 gives 100 to 111, 200 gives
// 200 to 211. Two such trees in a row are a pure change of values.
NodeList flatTree(int base)
{
    NodeList rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(GridNode::make(QStringLiteral("fixed%1").arg(i), GridNode::Kind::row, base + i));
    return rows;
}

// At most five ids, in text order, so "r10" comes before "r2". The rest are dropped without a
// mark.
QString quotedList(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    if (ids.size() > 5)
        ids = ids.mid(0, 5);
    for (QString &id : ids)
        id = QLatin1Char('"') + id + QLatin1Char('"');
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<double> spinSeconds()
{
    bool ok = false;
    const double value = qEnvironmentVariable("FUZZ_SPIN").toDouble(&ok);
    // Unset, unreadable, infinite, NaN, zero and negative values all mean no spinning.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::uint64_t seed()
{
    bool ok = false;
    const qulonglong given = qEnvironmentVariable("FUZZ_SEED").toULongLong(&ok);
    if (ok)
        return given;
    std::random_device device;
    // Two 32-bit draws make one 64-bit seed, the first in the upper half.
    return (std::uint64_t(device()) << 32) ^ device();
}

// The table in its window, its cells and keys, and what the fuzzer reads of it.
class Harness final : public GridTableSource {
public:
    GridCell cell(const GridNode &node, const QString &column) const override
    {
        GridCell cell;
        cell.text = column == QLatin1String("name") ? node.id : valueText(node);
        return cell;
    }
    SortKey sortKey(const GridNode &node, const QString &column) const override
    {
        if (column == QLatin1String("name"))
            return SortKey::text(node.id);
        // Sections have no number and sort as 0, although their value cell reads -1.
        return SortKey::number(intPayload(node).value_or(0));
    }
    std::unique_ptr<QMenu> menu(const GridNode::List &) override { return nullptr; }

    explicit Harness(SettingsStore &settings)
        : table(QStringLiteral("fuzz"), false, false, columns(), QStringLiteral("v"), false, settings)
    {
        table.setSource(this);
        // Kept out of the window manager's hands, so it stays where it is put: off the screen, under no pointer.
        window.setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.setWindowTitle(QStringLiteral("fuzz"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(table.view());
        window.setGeometry(-20000, -20000, 600, 500);
        window.show();
        outline = table.outline();
        if (auto *delegate = qobject_cast<GridCellDelegate *>(outline->itemDelegate())) {
            // Notes the text as it is painted, which can differ from what the model would answer
            // now; that difference is what a stale cell is. Only column 1, the value, is kept.
            delegate->setPaintObserver([this](const QModelIndex &index, const GridCell &cell) {
                if (index.column() == 1)
                    painted.insert(GridItemModel::node(index), cell.text);
            });
        }
    }

    // The order counts: the value must stay at index 1, which the paint observer and
    // inPlaceCheck() use by number.
    static std::vector<GridColumn> columns()
    {
        GridColumn name{QStringLiteral("name"), QStringLiteral("Name"), 200, 44, Qt::AlignLeft};
        name.canHide = false;
        GridColumn value{QStringLiteral("v"), QStringLiteral("V"), 80, 44, Qt::AlignRight};
        value.descendingFirst = true;
        return {name, value};
    }

    // Sends the enter or leave event straight to the viewport. The window is far off the screen,
    // so this is how the table gets to believe that the pointer is over it.
    void pointer(bool inside)
    {
        QWidget *viewport = outline->viewport();
        if (inside) {
            QEnterEvent event(QPointF(0, 0), QPointF(0, 0), QPointF(0, 0));
            QCoreApplication::sendEvent(viewport, &event);
        } else {
            QEvent event(QEvent::Leave);
            QCoreApplication::sendEvent(viewport, &event);
        }
    }

    // Posted work done, then one synchronous paint of the rows in view.
    void display()
    {
        // Updates the table has posted must be done before the paint, and the map is emptied so
        // that it holds this pass alone.
        QCoreApplication::sendPostedEvents();
        painted.clear();
        QWidget *viewport = outline->viewport();
        // At least one pixel each way, since an image of no size can't be painted on. Rendering
        // into an image works although no part of the window is on a screen.
        QImage image(viewport->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&image);
    }

    // The outline's rows top to bottom, as the view lays them out.
    std::vector<QModelIndex> shownRows() const
    {
        std::vector<QModelIndex> rows;
        // indexBelow() steps over the children of collapsed rows, so only rows that are laid out
        // are listed. An empty model gives an invalid first index and an empty list.
        for (QModelIndex index = outline->model()->index(0, 0); index.isValid(); index = outline->indexBelow(index))
            rows.push_back(index);
        return rows;
    }

    // The rows whose rectangles meet the viewport.
    std::vector<QModelIndex> drawnRows() const
    {
        const QRect view = outline->viewport()->rect();
        std::vector<QModelIndex> rows;
        for (const QModelIndex &index : shownRows()) {
            const QRect rect = outline->visualRect(index);
            // A row that is only partly in view counts as drawn; a rectangle of no height doesn't.
            if (rect.height() > 0 && rect.bottom() >= view.top() && rect.top() <= view.bottom())
                rows.push_back(index);
        }
        return rows;
    }

    bool isExpanded(const GridNode *node) const
    {
        // A node the model doesn't know counts as collapsed.
        const QModelIndex index = table.model()->indexOf(node);
        return index.isValid() && outline->isExpanded(index);
    }

    // Declared before the table, so it is destroyed after it and the table never outlives the
    // window its view sits in.
    QWidget window;
    GridTableController table;
    GridOutlineView *outline = nullptr;
    // The value column's text of every row painted in the last display pass.
    QHash<const GridNode *, QString> painted;
};

// Makes the random trees and keeps the count of failures. The order of the random draws is part of
// what a seed repeats, so adding or moving one changes what older seeds do.
class Fuzzer {
public:
    Fuzzer(Harness &harness, std::FILE *out, std::uint64_t seed) : h(harness), m_out(out), m_random(seed) {}

    void print(const QString &line)
    {
        std::fprintf(m_out, "%s\n", qPrintable(line));
        std::fflush(m_out);
    }

    void fail(const QString &line)
    {
        ++failures;
        print(QStringLiteral("FAIL ") + line);
    }

    // From 0 to n - 1, so below(6) gives 0 to 5. n must be at least 1, or the range would be
    // upside down.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool coin() { return below(2) == 1; }

    // Gives the rows on show new values while the pointer is inside, then checks that each drawn
    // row has the new one.
    void inPlaceCheck()
    {
        h.table.update(flatTree(100));
        h.display();
        h.pointer(true);
        h.table.update(flatTree(200));
        h.pointer(false);
        int visited = 0;
        for (const QModelIndex &index : h.drawnRows()) {
            ++visited;
            const GridNode *node = GridItemModel::node(index);
            if (!node)
                continue;
            const QString text = h.table.model()->cell(node, 1).text;
            // The first test compares the text with the node's own value, which an old node would
            // pass too: 105 matches 105. The leading 2 tells the second tree, 200 to 211, from the
            // first.
            if (text != valueText(*node) || !text.startsWith(QLatin1Char('2')))
                fail(QStringLiteral("in-place update: %1 shows %2").arg(node->id, text));
        }
        // Without drawn rows the loop above tests nothing, and that must not count as a pass.
        if (visited == 0)
            fail(QStringLiteral("in-place update: no rows were drawn to check"));
    }

    void iteration(std::int64_t i)
    {
        if (i % 500 == 0)
            print(QStringLiteral("iteration %1: footprint %2").arg(i).arg(footprint()));

        // About half the iterations keep the rows and change only values and grouping; the others
        // change which rows there are. The first one has no rows yet and always builds them.
        if (m_model.empty() || coin())
            rebuildModel();

        std::map<QString, int> expected;
        // In each run of 50 iterations the first 40 are grouped into sections and the last 10 are
        // flat: 39 is grouped, 40 to 49 are flat, 50 is grouped again. The table thus has to
        // change between both shapes.
        const bool grouped = i % 50 < 40;
        // Keyed by number, so the sections come in the same order each time, and one without rows
        // isn't made at all.
        std::map<int, NodeList> sections;
        NodeList roots;
        for (const ModelEntry &entry : m_model) {
            const QString id = QStringLiteral("r%1").arg(entry.k);
            // Six possible values, 0 to 50, for up to 40 rows, so many sort keys are equal.
            const int value = below(6) * 10;
            NodeList children;
            for (int kid : entry.kids) {
                const QString childID = id + QStringLiteral("/c%1").arg(kid);
                const int childValue = below(3);
                expected[childID] = childValue;
                children.push_back(GridNode::make(childID, GridNode::Kind::row, childValue));
            }
            expected[id] = value;
            GridNode::Ptr row = GridNode::make(id, GridNode::Kind::row, value, std::move(children));
            if (grouped)
                sections[entry.section].push_back(std::move(row));
            else
                roots.push_back(std::move(row));
        }
        for (auto &[number, rows] : sections) {
            const QString id = QStringLiteral("s%1").arg(number);
            roots.push_back(GridNode::make(id, GridNode::Kind::section, id, std::move(rows)));
        }

        // Two separate draws. When both come up the leave is sent last and wins; when neither
        // does, the pointer stays where an earlier iteration left it, so updates arrive with it
        // inside and outside.
        if (below(6) == 0)
            h.pointer(true);
        if (below(4) == 0)
            h.pointer(false);

        h.table.update(std::move(roots));

        if (!h.shownRows().empty()) {
            for (int toggle = 0; toggle < 2; ++toggle) {
                // Read again for each toggle, since the one before may have added or removed rows.
                // A pick without children does nothing.
                const std::vector<QModelIndex> rows = h.shownRows();
                const QModelIndex index = rows[std::size_t(below(int(rows.size())))];
                const GridNode *node = GridItemModel::node(index);
                if (!node || node->children.empty())
                    continue;
                if (h.outline->isExpanded(index))
                    h.outline->collapse(index);
                else
                    h.outline->expand(index);
            }
            // Read once more, as the toggles may have changed the rows. Extending adds to the
            // selection, otherwise the picked row replaces it.
            const std::vector<QModelIndex> rows = h.shownRows();
            const QModelIndex index = rows[std::size_t(below(int(rows.size())))];
            const bool extend = coin();
            h.outline->selectionModel()->select(
                index, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                           QItemSelectionModel::Rows);
        }

        // Lets timers fire before the paint; the posted events that display() sends don't include
        // them.
        if (const std::optional<double> seconds = spinSeconds())
            Shots::spin(*seconds);
        // Has to come before checkCells(), which compares what this pass painted.
        h.display();

        checkRows(i);
        checkValues(i, expected);
        checkCells(i);
    }

    // Keeps each of 40 numbers with a chance of 8 in 10, about 32 rows, in rising order. Each row
    // gets each of four possible children with a chance of one half.
    void rebuildModel()
    {
        m_model.clear();
        std::vector<int> kept;
        for (int k = 0; k < 40; ++k) {
            if (below(10) < 8)
                kept.push_back(k);
        }
        for (int k : kept) {
            ModelEntry entry{k, below(3), {}};
            for (int kid = 0; kid < 4; ++kid) {
                if (coin())
                    entry.kids.push_back(kid);
            }
            m_model.push_back(std::move(entry));
        }
    }

    // Lists each node before its children and goes down only where the outline is expanded, the
    // same order in which shownRows() walks the view.
    void visit(const NodeList &list, std::vector<const GridNode *> &out) const
    {
        for (const GridNode::Ptr &node : list) {
            out.push_back(node.get());
            if (h.isExpanded(node.get()))
                visit(node->children, out);
        }
    }

    void checkRows(std::int64_t i)
    {
        std::vector<const GridNode *> expected;
        visit(h.table.roots(), expected);
        std::vector<const GridNode *> shown;
        for (const QModelIndex &index : h.shownRows()) {
            if (const GridNode *node = GridItemModel::node(index))
                shown.push_back(node);
        }
        // Compares the nodes themselves and their order, while the message gives only the counts:
        // two equal numbers mean the rows differ in identity or order.
        if (shown != expected)
            fail(QStringLiteral("iteration %1: outline rows %2 vs tree %3")
                     .arg(i)
                     .arg(shown.size())
                     .arg(expected.size()));
    }

    // Goes through the whole tree, expanded or not. Sections are left out of the map, but their
    // rows are collected.
    static void collect(const NodeList &list, std::map<QString, int> &out)
    {
        for (const GridNode::Ptr &node : list) {
            if (node->kind == GridNode::Kind::row)
                out[node->id] = intPayload(*node).value_or(-1);
            collect(node->children, out);
        }
    }

    void checkValues(std::int64_t i, const std::map<QString, int> &expected)
    {
        std::map<QString, int> actual;
        collect(h.table.roots(), actual);
        // Ids and values must both match. When only a value differs the failure still comes, with
        // both lists empty.
        if (actual == expected)
            return;
        QStringList missing;
        QStringList extra;
        for (const auto &[id, value] : expected) {
            if (!actual.contains(id))
                missing << id;
        }
        for (const auto &[id, value] : actual) {
            if (!expected.contains(id))
                extra << id;
        }
        fail(QStringLiteral("iteration %1: rows differ, missing %2, extra %3")
                 .arg(i)
                 .arg(quotedList(missing), quotedList(extra)));
    }

    void checkCells(std::int64_t i)
    {
        const std::vector<QModelIndex> drawn = h.drawnRows();
        for (const QModelIndex &index : drawn) {
            const GridNode *node = GridItemModel::node(index);
            if (!node || node->kind != GridNode::Kind::row)
                continue;
            // A drawn row that wasn't painted gives an empty text here and fails as well, since
            // valueText() is never empty.
            const QString text = h.painted.value(node);
            if (text != valueText(*node))
                fail(QStringLiteral("iteration %1: stale cell for %2: %3").arg(i).arg(node->id, text));
        }
        // A table without rows may draw nothing; one with rows has to show at least one in the
        // viewport.
        if (drawn.empty() && !h.shownRows().empty())
            fail(QStringLiteral("iteration %1: no rows drawn").arg(i));
    }

    int failures = 0;

private:
    Harness &h;
    std::FILE *m_out;
    std::mt19937_64 m_random;
    std::vector<ModelEntry> m_model;
};

} // namespace

// Returns after the given iterations, the time limit or the sixth failure, whichever comes first.
// Failures of the in-place check count towards the result too.
int gridFuzz(std::int64_t iterations, const FuzzOptions &options)
{
    // The table keeps its column layout in settings: they go to a folder of their own, removed afterwards.
    QTemporaryDir folder;
    // Declared after the folder and before the harness: the harness goes first, then the settings
    // it uses, and the folder is removed last.
    SettingsStore settings(folder.filePath(QStringLiteral("fuzz.json")));
    Harness harness(settings);
    const std::uint64_t seedValue = seed();
    Fuzzer fuzzer(harness, options.out, seedValue);
    fuzzer.print(QStringLiteral("seed %1").arg(seedValue));
    fuzzer.inPlaceCheck();

    QElapsedTimer clock;
    clock.start();
    std::int64_t done = 0;
    for (std::int64_t i = 0; i < iterations; ++i) {
        fuzzer.iteration(i);
        // What an iteration let go is freed before the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Set before the breaks, so the iteration that ends the run is counted.
        done = i + 1;
        // Tested between iterations, and one iteration can fail many times, so the final count may
        // be above six.
        if (fuzzer.failures >= 6)
            break;
        // Looked at only after an iteration, so even a limit of zero seconds lets one run.
        if (options.seconds && double(clock.elapsed()) / 1000.0 >= *options.seconds)
            break;
    }
    fuzzer.print(QStringLiteral("end: footprint %1").arg(footprint()));
    if (fuzzer.failures == 0)
        fuzzer.print(QStringLiteral("ALL PASS (%1 updates)").arg(done));
    else
        fuzzer.print(QStringLiteral("%1 FAILED").arg(fuzzer.failures));
    return fuzzer.failures == 0 ? 0 : 1;
}

} // namespace corvint::Drive
