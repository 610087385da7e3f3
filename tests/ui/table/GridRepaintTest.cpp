// An update repaints only what it changed: the pixels on screen after each update must equal a fresh drawing of
// the table, and a tick that changes one figure must not repaint the rest.
#include "support/GridFixture.h"

#include "ui/table/GridHeaderView.h"

#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <map>

using namespace corvint;
using namespace corvint::test;
using namespace std::chrono_literals;

namespace {

// Collects the regions a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // The strip under the floating scroll bar is left out: the bar repaints it as it fades.
    PaintRecorder(QWidget *widget, int right) : m_watched(0, 0, right, widget->height())
    {
        widget->installEventFilter(this);
    }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent *>(event)->region() & m_watched;
            painted += region;
            paints += !region.isEmpty();
        }
        return false;
    }

private:
    QRect m_watched;
};

class GridRepaintTest : public GridFixture {
protected:
    // Rows r00.. with values from `values`, each cell's text naming its row, column and the row's version.
    void useVersions()
    {
        source.cells = [this](const GridNode &node, const QString &column) {
            GridCell cell;
            cell.text = node.id + QLatin1Char(' ') + column + QLatin1Char(' ') + QString::number(versions[node.id]);
            return cell;
        };
    }

    // A row named "parent" gets two children.
    static NodeList rows(const std::vector<std::pair<QString, double>> &values)
    {
        NodeList list;
        for (const auto &[id, value] : values) {
            NodeList children;
            if (id == QLatin1String("parent"))
                children = {row("child1", 1), row("child2", 2)};
            list.push_back(row(id, value, std::move(children)));
        }
        return list;
    }

    static std::vector<std::pair<QString, double>> numbered(int count)
    {
        std::vector<std::pair<QString, double>> values;
        for (int i = 0; i < count; ++i)
            values.emplace_back(QString("r%1").arg(i, 2, 10, QChar('0')), i);
        return values;
    }

    // Lets the window paint what is pending.
    static void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // A widget as it stands on screen, and as a fresh drawing of it would show it; the strips under the rounded
    // edge and the floating scroll bar are left out of both.
    static std::pair<QImage, QImage> onScreenAndFresh(QWidget *widget, const QRect &inner)
    {
        QWidget *window = widget->window();
        const QPoint at = widget->mapTo(window, inner.topLeft());
        const QImage shown = window->screen()
                                 ->grabWindow(window->winId(), at.x(), at.y(), inner.width(), inner.height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = widget->grab(inner).toImage().convertToFormat(QImage::Format_RGB32);
        return {shown, fresh};
    }

    std::pair<QImage, QImage> onScreenAndFresh()
    {
        QWidget *viewport = outline().viewport();
        return onScreenAndFresh(viewport, viewport->rect().adjusted(14, 0, -20, -14));
    }

    std::map<QString, int> versions;
};

TEST_F(GridRepaintTest, TheScreenMatchesAFreshDrawingAfterEveryKindOfUpdate)
{
    make(true, false, true);
    useVersions();
    show();
    auto values = numbered(40);
    table->update(rows(values));
    settle();
    {
        const auto [shown, fresh] = onScreenAndFresh();
        ASSERT_FALSE(shown.isNull()) << "the platform gives no picture of the window";
        ASSERT_TRUE(shown == fresh);
    }

    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"one figure changes", [&] { ++versions["r03"]; }},
        {"figures of several rows change", [&] { ++versions["r01"], ++versions["r05"], ++versions["r07"]; }},
        {"a row comes in near the top",
         [&] {
             values.insert(values.begin() + 2, {"new", 1.5});
         }},
        {"a row goes", [&] { values.erase(values.begin() + 4); }},
        {"rows change places at the resort", [&] { values[0].second = 9.5, values[6].second = 0.5; }},
        {"the last rows on screen go", [&] { values.resize(8); }},
        {"a row with children comes",
         [&] {
             values.push_back({"parent", 3.5});
         }},
        {"rows come back", [&] { values = numbered(40); }},
    };
    for (const Step &step : steps) {
        step.change();
        clock.advance(3s);
        table->update(rows(values));
        settle();
        const auto [shown, fresh] = onScreenAndFresh();
        EXPECT_TRUE(shown == fresh) << step.what;
    }

    // Scrolled, with the order held: rows that come above the top row keep it in place on screen.
    outline().verticalScrollBar()->setValue(200);
    settle();
    pointer(true);
    values.insert(values.begin(), {"above", -1});
    ++versions["r10"];
    table->update(rows(values));
    settle();
    {
        const auto [shown, fresh] = onScreenAndFresh();
        EXPECT_TRUE(shown == fresh) << "rows inserted above a scrolled view";
    }
    pointer(false);

    // The sort mark moves to another column; then a summary of a column the sort left alone changes.
    QWidget *header = outline().header()->viewport();
    const QRect inner = header->rect().adjusted(14, 1, -20, 0);
    table->setSummaries({{"name", {"10%", 0.1}}});
    settle();
    outline().header()->setSortIndicator(3, Qt::DescendingOrder);
    settle();
    {
        const auto [shown, fresh] = onScreenAndFresh(header, inner);
        EXPECT_TRUE(shown == fresh) << "the header after a change of sort column";
    }
    table->setSummaries({{"name", {"95%", 0.95}}});
    settle();
    const auto [shown, fresh] = onScreenAndFresh(header, inner);
    EXPECT_TRUE(shown == fresh) << "the header after a change of summary";
}

TEST_F(GridRepaintTest, ATickRepaintsOnlyTheCellsThatChanged)
{
    make(true, false, true);
    // Only the value column shows the row's version.
    source.cells = [this](const GridNode &node, const QString &column) {
        GridCell cell;
        cell.text = node.id + column;
        if (column == QLatin1String("value"))
            cell.text += QString::number(versions[node.id]);
        return cell;
    };
    show();
    const auto values = numbered(30);
    table->update(rows(values));
    table->setSummaries({{"value", {"10%", 0.1}}});
    settle();
    const int right = outline().viewport()->width() - 20;
    PaintRecorder body(outline().viewport(), right);
    PaintRecorder header(outline().header()->viewport(), right);

    // Nothing changed: nothing is painted, in the rows or the header.
    table->update(rows(values));
    table->setSummaries({{"value", {"10%", 0.1}}});
    settle();
    EXPECT_EQ(body.paints, 0);
    EXPECT_EQ(header.paints, 0);

    // One figure: its cell alone; one summary: its section alone.
    ++versions["r02"];
    table->update(rows(values));
    table->setSummaries({{"value", {"11%", 0.1}}});
    settle();
    const QRect cell = outline().visualRect(indexOf("r02").siblingAtColumn(1));
    EXPECT_EQ(body.painted.boundingRect(), cell);
    auto *grid = static_cast<GridHeaderView *>(outline().header());
    const QRect section(grid->sectionViewportPosition(1), 0, grid->sectionSize(1), grid->viewport()->height());
    EXPECT_EQ(header.painted.boundingRect(), section);

    // A row that moves at a resort repaints the rows it passes, not those below them, nor the header.
    body.painted = {};
    header.paints = 0;
    auto moved = values;
    moved[3].second = -1;
    clock.advance(3s);
    table->update(rows(moved));
    settle();
    const QRect top = outline().visualRect(indexOf("r03"));
    const QRect passed = outline().visualRect(indexOf("r02"));
    EXPECT_TRUE(body.painted.contains(top));
    EXPECT_TRUE(body.painted.contains(passed));
    EXPECT_EQ(body.painted.boundingRect().bottom(), passed.bottom());
    EXPECT_EQ(header.paints, 0);
}

} // namespace
