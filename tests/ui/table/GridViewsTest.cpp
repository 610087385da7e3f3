#include "ui/kit/Appearance.h"
#include "ui/kit/CanvasView.h"
#include "ui/kit/DS.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/GridCell.h"
#include "ui/table/GridCellDelegate.h"
#include "ui/table/GridHeaderView.h"
#include "ui/table/GridOutlineView.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace corvint;

namespace {

using Flags = GridCellDelegate::Flags;

GridCell textCell(const QString &text)
{
    GridCell cell;
    cell.text = text;
    return cell;
}

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage paintedCell(const GridCell &cell, const Flags &flags, QSize size, bool selected = false, int extraBelow = 0)
{
    QImage image = blank(size.width(), size.height() + extraBelow);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    GridCellDelegate::paintCell(painter, cell, flags, size, Appearance::standardPalette(false), false, selected);
    return image;
}

bool hasInk(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

// A colour close to `target` somewhere in `area`.
bool hasColour(const QImage &image, const QRect &area, const QColor &target, int tolerance = 40)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - target.red()) + std::abs(c.green() - target.green()) +
                    std::abs(c.blue() - target.blue()) <=
                tolerance)
                return true;
        }
    }
    return false;
}

// Left-aligned: the first column, and the last one when `lastLeft`.
QList<QStandardItem *> row(const std::vector<GridCell> &cells, bool section = false, bool lastLeft = false)
{
    QList<QStandardItem *> items;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        auto *item = new QStandardItem;
        item->setData(QVariant::fromValue(section && i > 0 ? GridCell() : cells[i]), GridCellDelegate::CellRole);
        item->setData(section, GridCellDelegate::SectionRole);
        const bool left = i == 0 || (lastLeft && i + 1 == cells.size());
        item->setData(left ? int(Qt::AlignLeft) : int(Qt::AlignRight), Qt::TextAlignmentRole);
        if (cells[i].tooltip)
            item->setData(*cells[i].tooltip, Qt::ToolTipRole);
        if (section)
            item->setFlags(Qt::ItemIsEnabled);
        items.append(item);
    }
    return items;
}

// A few rows as the table controller would give them, shown in the outline view with our header and delegate.
struct Table {
    explicit Table(int columns = 3)
    {
        model.setColumnCount(columns);
        header = new GridHeaderView(&view);
        view.setHeader(header);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setRootIsDecorated(false);
        view.resize(420, 240);
    }
    QStandardItemModel model;
    GridCellDelegate delegate;
    GridOutlineView view;
    GridHeaderView *header = nullptr;
};

} // namespace

TEST(GridCellDelegate, geometryFollowsTheCellTheFlagsAndTheSize)
{
    const QSizeF size(120, 36);
    const qreal right = 112;
    GridCell figure = textCell("12.5");
    const Flags meterFlags{Qt::AlignRight, false, false, true};
    struct Case {
        const char *what;
        std::optional<double> meter;
        Flags flags;
        bool bar;
        std::optional<qreal> filled; // none: track only
    };
    const Case cases[] = {
        {"meter 0: track only", 0.0, meterFlags, true, std::nullopt},
        {"meter 0.02: track only", 0.02, meterFlags, true, std::nullopt},
        {"meter 0.03: the smallest fill", 0.03, meterFlags, true, 2.5},
        {"meter 0.5: half of 44", 0.5, meterFlags, true, 22},
        {"meter 3: the whole bar", 3.0, meterFlags, true, 44},
        {"left-aligned with a meter", 0.5, Flags{Qt::AlignLeft, false, false, true}, false, std::nullopt},
        {"right-aligned without a meter", std::nullopt, meterFlags, false, std::nullopt},
        {"table without meters", 0.5, Flags{Qt::AlignRight, false, false, false}, false, std::nullopt},
    };
    for (const auto &c : cases) {
        figure.meter = c.meter;
        const auto g = GridCellDelegate::geometry(figure, c.flags, size);
        const qreal line = g.text.height();
        EXPECT_EQ(g.text.left(), 6) << c.what;
        EXPECT_EQ(g.text.width(), right - 6) << c.what;
        EXPECT_EQ(g.track.has_value(), c.bar) << c.what;
        if (!c.bar) {
            EXPECT_DOUBLE_EQ(g.text.top(), (size.height() - line) / 2) << c.what << ": centred";
            EXPECT_FALSE(g.fill) << c.what;
            continue;
        }
        EXPECT_DOUBLE_EQ(g.text.top(), (size.height() - line - 6.5) / 2) << c.what;
        EXPECT_EQ(*g.track, QRectF(right - 44, g.text.bottom() + 3, 44, 2.5)) << c.what;
        ASSERT_EQ(g.fill.has_value(), c.filled.has_value()) << c.what;
        if (c.filled) {
            EXPECT_EQ(*g.fill, QRectF(right - 44, g.text.bottom() + 3, *c.filled, 2.5)) << c.what;
        }
    }
}

TEST(GridCellDelegate, geometryOfLeadingImagesTrailingSymbolsAndSections)
{
    const QSizeF size(200, 30);
    const Flags left;

    GridCell missing = textCell("Helper");
    missing.iconSymbol = "no.such.symbol";
    const auto tile = GridCellDelegate::geometry(missing, left, size);
    EXPECT_EQ(tile.tile, QRectF(6.5, 6.5, 17, 17)) << "the grey tile stays without its symbol";
    EXPECT_EQ(tile.text.left(), 32);

    GridCell withIcon = missing;
    withIcon.icon = Icons::executable();
    const auto icon = GridCellDelegate::geometry(withIcon, left, size);
    EXPECT_EQ(icon.icon, QRectF(6, 6, 18, 18));
    EXPECT_FALSE(icon.tile) << "an icon wins over a symbol";
    EXPECT_EQ(icon.text.left(), 32);

    GridCell longText = textCell(QString(200, QLatin1Char('W')));
    longText.trailingSymbol = Icons::symbol("leaf.fill", 11);
    ASSERT_FALSE(longText.trailingSymbol->isNull());
    const QSizeF symbol = longText.trailingSymbol->deviceIndependentSize();
    const auto trailing = GridCellDelegate::geometry(longText, left, size);
    EXPECT_EQ(trailing.text.width(), 192 - 6 - (symbol.width() + 6));
    EXPECT_EQ(trailing.textWidth, trailing.text.width());
    EXPECT_EQ(trailing.trailing, QPointF(192 - symbol.width(), (30 - symbol.height()) / 2));

    GridCell shortText = longText;
    shortText.text = "A";
    const auto nearText = GridCellDelegate::geometry(shortText, left, size);
    EXPECT_DOUBLE_EQ(nearText.trailing->x(), 6 + nearText.textWidth + 6) << "right after the text";
    const auto rightAligned = GridCellDelegate::geometry(shortText, Flags{Qt::AlignRight}, size);
    EXPECT_EQ(rightAligned.trailing->x(), 6) << "at the text origin";
    EXPECT_EQ(rightAligned.text.width(), 186) << "no reserve";

    const auto section = GridCellDelegate::geometry(textCell("Apps"), Flags{Qt::AlignLeft, true, true, false}, size);
    EXPECT_DOUBLE_EQ(section.text.top(), (30 - section.text.height()) / 2 + 2);

    GridCell tiny = textCell("Mail");
    tiny.iconSymbol = "gearshape";
    EXPECT_EQ(GridCellDelegate::geometry(tiny, left, QSizeF(20, 30)).text.width(), 0) << "never below 0";
}

TEST(GridCellDelegate, emptySuffixOrSecondaryTextAddsNothing)
{
    GridCell plain = textCell("Safari");
    GridCell empties = plain;
    empties.suffix = "";
    empties.secondary = "";
    const QSizeF size(400, 30);
    EXPECT_EQ(GridCellDelegate::geometry(empties, Flags(), size).textWidth,
              GridCellDelegate::geometry(plain, Flags(), size).textWidth);
    EXPECT_EQ(paintedCell(empties, Flags(), size.toSize()), paintedCell(plain, Flags(), size.toSize()));

    struct Case {
        GridCell cell;
        QString expected;
    };
    GridCell full = plain;
    full.suffix = "(3)";
    full.secondary = "Not responding";
    GridCell noText = full;
    noText.text = "";
    const Case cases[] = {{plain, "Safari"}, {empties, "Safari"}, {full, "Safari (3) Not responding"}, {noText, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(GridCellDelegate::accessibleText(c.cell), c.expected) << c.expected.toStdString();

    GridCell withSuffix = plain;
    withSuffix.suffix = "(3)";
    EXPECT_GT(GridCellDelegate::geometry(withSuffix, Flags(), size).textWidth,
              GridCellDelegate::geometry(plain, Flags(), size).textWidth);
}

TEST(GridCellDelegate, drawsOneLineWhateverTheTextHolds)
{
    const QSize size(300, 30);
    GridCell broken = textCell("evil\nname\r\tx\u2028y");
    broken.secondary = "a\nb";
    GridCell spaced = textCell("evil name  x y");
    spaced.secondary = "a b";
    const QImage drawn = paintedCell(broken, Flags(), size, false, 40);
    EXPECT_EQ(drawn, paintedCell(spaced, Flags(), size, false, 40)) << "control characters drawn as spaces";
    EXPECT_TRUE(hasInk(drawn, QRect(0, 0, size.width(), size.height())));
    EXPECT_FALSE(hasInk(drawn, QRect(0, size.height(), size.width(), 40))) << "nothing below the cell";
}

TEST(GridCellDelegate, heatOnlyOnUnselectedRowsWithPositiveHeat)
{
    const QSize size(100, 30);
    GridCell hot = textCell("");
    hot.heat = 0.8;
    GridCell cold = hot;
    cold.heat = 0;
    const QRect corner(0, 0, 3, 3);
    const Flags heat{Qt::AlignRight, true, false, false};
    EXPECT_TRUE(hasColour(paintedCell(hot, heat, size), corner, Theme::heat(0.8, false), 3));
    EXPECT_FALSE(hasInk(paintedCell(hot, heat, size, true), corner)) << "selected";
    EXPECT_FALSE(hasInk(paintedCell(cold, heat, size), corner)) << "heat 0";
    EXPECT_FALSE(hasInk(paintedCell(textCell(""), heat, size), corner)) << "no heat";
    EXPECT_FALSE(hasInk(paintedCell(hot, Flags{Qt::AlignRight, false, false, false}, size), corner)) << "disabled";

    // Through the view: the selected row of a table with heat shows the selection, not the heat.
    Table table;
    GridCell hotFigure = textCell("99");
    hotFigure.heat = 1;
    for (int i = 0; i < 2; ++i)
        table.model.appendRow(row({textCell("Row"), hotFigure, hotFigure}));
    table.view.selectionModel()->select(table.model.index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage image = table.view.viewport()->grab().toImage();
    const QRect selected = table.view.visualRect(table.model.index(1, 1));
    const QRect unselected = table.view.visualRect(table.model.index(0, 1));
    const QPoint probe(selected.left() + 3, selected.center().y());
    EXPECT_TRUE(
        hasColour(image, QRect(unselected.left() + 3, unselected.center().y(), 1, 1), Theme::heat(1, false), 3));
    EXPECT_FALSE(hasColour(image, QRect(probe, QSize(1, 1)), Theme::heat(1, false), 3));
}

TEST(GridCellDelegate, fontsOfFiguresHaveDigitsOfOneWidth)
{
    for (bool bold : {false, true}) {
        GridCell cell = textCell("1");
        cell.bold = bold;
        EXPECT_TRUE(digitsShareOneAdvance(GridCellDelegate::font(cell, Flags{Qt::AlignRight})));
        const QSizeF size(200, 30);
        cell.text = "111.1 %";
        const qreal ones = GridCellDelegate::geometry(cell, Flags{Qt::AlignRight}, size).textWidth;
        cell.text = "808.0 %";
        EXPECT_DOUBLE_EQ(GridCellDelegate::geometry(cell, Flags{Qt::AlignRight}, size).textWidth, ones);
    }
    EXPECT_TRUE(digitsShareOneAdvance(GridHeaderView::summaryFont()));
    EXPECT_TRUE(digitsShareOneAdvance(DS::figure()));
}

TEST(GridCellDelegate, tooltipsShowLiterally)
{
    const QString tip = "<img src=x><b>y</b>";
    QTextDocument document;
    document.setHtml(GridCellDelegate::plainToolTip(tip));
    EXPECT_EQ(document.toPlainText(), tip);
    EXPECT_TRUE(Qt::mightBeRichText(GridCellDelegate::plainToolTip(tip)));

    Table table;
    GridCell cell = textCell("Row");
    cell.tooltip = tip;
    table.model.appendRow(row({cell, textCell("1"), textCell("2")}));
    table.view.show();
    const QModelIndex index = table.model.index(0, 0);
    const QPoint at = table.view.visualRect(index).center();
    QHelpEvent help(QEvent::ToolTip, at, table.view.viewport()->mapToGlobal(at));
    QStyleOptionViewItem option;
    option.rect = table.view.visualRect(index);
    ASSERT_TRUE(table.delegate.helpEvent(&help, &table.view, option, index));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), tip) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST(GridOutlineView, deleteKeysAsATable)
{
    Table table;
    for (int i = 0; i < 3; ++i)
        table.model.appendRow(row({textCell(QString("Row %1").arg(i)), textCell("1"), textCell("2")}));
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    table.view.setParent(&parent);
    layout->addWidget(&table.view);
    int deletes = 0;
    table.view.setOnDelete([&] { ++deletes; });
    struct Spy : QObject {
        int keys = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The modifier keys' own presses go up unhandled, as in any view.
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                keys += key == Qt::Key_Backspace || key == Qt::Key_Delete;
            }
            return false;
        }
    } spy;
    parent.installEventFilter(&spy);

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int deletes;
    };
    const Case cases[] = {
        {Qt::Key_Backspace, Qt::ControlModifier, 1},
        {Qt::Key_Delete, Qt::ControlModifier, 1},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::KeypadModifier, 1},
        {Qt::Key_Backspace, Qt::NoModifier, 0},
        {Qt::Key_Delete, Qt::NoModifier, 0},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, 0},
        {Qt::Key_Delete, Qt::ShiftModifier, 0},
    };
    for (const auto &c : cases) {
        deletes = 0;
        spy.keys = 0;
        QTest::keyClick(&table.view, c.key, c.modifiers);
        EXPECT_EQ(deletes, c.deletes) << c.key << " " << c.modifiers;
        EXPECT_EQ(spy.keys, 0) << "not passed on: " << c.key << " " << c.modifiers;
    }

    table.view.setCurrentIndex(table.model.index(0, 0));
    QTest::keyClick(&table.view, Qt::Key_Down);
    EXPECT_EQ(table.view.currentIndex().row(), 1) << "other keys as in a plain tree view";
    table.view.setOnDelete({});
    QTest::keyClick(&table.view, Qt::Key_Delete, Qt::ControlModifier);
    table.view.setParent(nullptr);
}

TEST(GridOutlineView, contextMenuIsAskedForTheRowUnderThePointer)
{
    Table table;
    for (int i = 0; i < 2; ++i)
        table.model.appendRow(row({textCell(QString("Row %1").arg(i)), textCell("1"), textCell("2")}));
    std::vector<int> asked;
    table.view.setContextMenu([&](const QModelIndex &index) {
        asked.push_back(index.isValid() ? index.row() : -1);
        return std::unique_ptr<QMenu>();
    });
    const QRect second = table.view.visualRect(table.model.index(1, 0));
    const QPoint onRowAt = second.center();
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, onRowAt, table.view.viewport()->mapToGlobal(onRowAt));
    QApplication::sendEvent(table.view.viewport(), &onRow);
    const QPoint belowAt(second.center().x(), second.bottom() + 40);
    QContextMenuEvent below(QContextMenuEvent::Mouse, belowAt, table.view.viewport()->mapToGlobal(belowAt));
    QApplication::sendEvent(table.view.viewport(), &below);
    EXPECT_EQ(asked, (std::vector<int>{1, -1}));
    table.view.setContextMenu({});
    EXPECT_EQ(table.view.menuFor(second.center()), nullptr);
}

TEST(GridOutlineView, selectedRowIsARoundedTintNotTheStylesFill)
{
    Table table;
    for (int i = 0; i < 3; ++i)
        table.model.appendRow(row({textCell(""), textCell(""), textCell("")}));
    table.view.selectionModel()->select(table.model.index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage image = table.view.viewport()->grab().toImage();
    const QRect rowRect = table.view.visualRect(table.model.index(1, 0));
    const QColor base =
        image.pixelColor(rowRect.center().x(), table.view.visualRect(table.model.index(0, 0)).center().y());
    const QColor inside = image.pixelColor(rowRect.center());
    QColor accent = table.view.palette().color(QPalette::Highlight);
    const double alpha = 0.1; // the offscreen view has no focus
    auto expected = [&](int under, int tint) { return under + (tint - under) * alpha; };
    EXPECT_NEAR(inside.red(), expected(base.red(), accent.red()), 3);
    EXPECT_NEAR(inside.green(), expected(base.green(), accent.green()), 3);
    EXPECT_NEAR(inside.blue(), expected(base.blue(), accent.blue()), 3);
    EXPECT_EQ(image.pixelColor(rowRect.left(), rowRect.top() + 1), base) << "rounded corner";
    EXPECT_EQ(image.pixelColor(rowRect.center().x(), rowRect.top()), base) << "inset by one";
}

namespace {

struct Header {
    explicit Header(int height, int columns = 3)
    {
        model.setColumnCount(columns);
        header.setModel(&model);
        for (int i = 0; i < columns; ++i) {
            header.resizeSection(i, 110);
            GridHeaderView::Cell cell;
            cell.label = i == 0 ? "Name" : QString("Col %1").arg(i);
            cell.align = i == 0 ? Qt::AlignLeft : Qt::AlignRight;
            header.setCell(i, cell);
        }
        header.resize(480, height);
    }
    QImage image()
    {
        QImage image(header.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        header.viewport()->render(&image);
        return image;
    }
    QStandardItemModel model;
    GridHeaderView header;
};

} // namespace

TEST(GridHeaderView, summaryOnlyInATallHeaderAndRedWhenLoaded)
{
    const QColor red = DS::critical().resolve(false, Appearance::standardPalette(false));
    struct Case {
        int height;
        std::optional<double> intensity;
        bool red;
        bool shown;
    };
    const Case cases[] = {{52, 0.9, true, true},           {52, 1.0, true, true},   {52, 0.89, false, true},
                          {52, std::nullopt, false, true}, {34, 1.0, false, false}, {34, std::nullopt, false, false}};
    for (const auto &c : cases) {
        Header h(c.height);
        h.header.setPalette(Appearance::standardPalette(false));
        h.header.setSummary(1, QStringLiteral("88%"), c.intensity);
        const QImage image = h.image();
        const QRect summary(110 + 8, 8, 110 - 16, 21);
        const std::string what = std::to_string(c.height) + " " + std::to_string(c.intensity.value_or(-1));
        EXPECT_EQ(hasColour(image, QRect(0, 0, image.width(), image.height()), red, 60), c.red) << what;
        if (c.shown) {
            const QColor text = Appearance::standardPalette(false).color(QPalette::Text);
            EXPECT_TRUE(hasColour(image, summary, c.red ? red : text, 60)) << what;
        } else {
            Header without(c.height);
            without.header.setPalette(Appearance::standardPalette(false));
            EXPECT_EQ(image, without.image()) << what << ": only background, line and title";
        }
    }
}

TEST(GridHeaderView, areaRightOfTheLastVisibleColumnShowsOnlyBackgroundAndLine)
{
    Header h(52);
    h.header.setPalette(Appearance::standardPalette(false));
    for (int i = 0; i < 3; ++i)
        h.header.setSummary(i, QStringLiteral("100%"), 0.2);
    h.header.setSortAscending(2, false);
    auto onlyBackground = [&](const QImage &image, int from) {
        const QColor card = Theme::card().resolve(&h.header);
        for (int y = 0; y < image.height() - 1; ++y) {
            for (int x = from; x < image.width(); ++x) {
                if (image.pixelColor(x, y) != card)
                    return false;
            }
        }
        // The bottom line runs under the empty area too.
        return image.pixelColor(image.width() - 1, image.height() - 1) != card;
    };
    EXPECT_EQ(h.header.visibleEdge(), 330);
    EXPECT_TRUE(onlyBackground(h.image(), 330));
    EXPECT_FALSE(onlyBackground(h.image(), 220)) << "the last column has content";
    h.header.hideSection(2);
    EXPECT_EQ(h.header.visibleEdge(), 220);
    EXPECT_TRUE(onlyBackground(h.image(), 220));
}

TEST(GridHeaderView, chevronStandsBesideTheTitle)
{
    for (const Qt::AlignmentFlag align : {Qt::AlignLeft, Qt::AlignRight}) {
        Header h(34, 1);
        h.header.resizeSection(0, 200);
        GridHeaderView::Cell cell;
        cell.label = "CPU";
        cell.align = align;
        cell.sortAscending = true;
        h.header.setCell(0, cell);
        const QImage image = h.image();
        const qreal labelWidth = h.header.cell(0).labelWidth;
        EXPECT_GT(labelWidth, 0);
        // Ink of title and chevron: their horizontal span.
        int minX = image.width(), maxX = -1;
        const QColor card = Theme::card().resolve(&h.header);
        for (int y = 0; y < image.height() - 1; ++y) {
            for (int x = 0; x < 200; ++x) {
                if (image.pixelColor(x, y) != card) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
            }
        }
        const qreal chevron = Icons::symbol("chevron.up", 8.5, QFont::Bold).deviceIndependentSize().width();
        if (align == Qt::AlignLeft) {
            EXPECT_GE(minX, 8);
            EXPECT_LE(maxX, 8 + labelWidth + 5 + chevron);
            EXPECT_GT(maxX, 8 + labelWidth + 5) << "the chevron follows the title";
        } else {
            EXPECT_LE(maxX, 192);
            EXPECT_GE(minX, 192 - labelWidth - 5 - chevron - 1);
            EXPECT_LT(minX, 192 - labelWidth - 5) << "the chevron goes before the title";
        }
    }
}

TEST(GridHeaderView, summaryInkMatchesThePaintersOwnTextWhetherShownBeforeOrNot)
{
    // The summary's laid-out text is kept between paints: each showing, first or again after another figure, must
    // put down the ink the painter's own text drawing puts at the summary's place.
    const QPalette palette = Appearance::standardPalette(false);
    const QFont font = GridHeaderView::summaryFont();
    const QFontMetricsF metrics(font);
    Header h(52);
    h.header.setPalette(palette);
    const QColor card = Theme::card().resolve(&h.header);
    const QRect area(110, 0, 110, 30);
    for (const QString text : {"88%", "1.2 GB/s", "88%", "12.5 Mb/s", "1.2 GB/s"}) {
        h.header.setSummary(1, text, 0.2);
        const QImage shown = h.image().copy(area);
        QImage expected(area.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(card);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font);
        painter.setPen(palette.color(QPalette::Text));
        painter.drawText(QPointF(110 - 8 - metrics.horizontalAdvance(text), 8 + metrics.ascent()), text);
        painter.end();
        EXPECT_EQ(shown, expected) << text.toStdString();
    }
}

TEST(CanvasView, paintsTheCanvasAndReportsAppearanceChanges)
{
    CanvasView canvas;
    canvas.resize(40, 30);
    int calls = 0;
    canvas.onAppearance = [&] { ++calls; };
    canvas.setPalette(Appearance::standardPalette(true));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(canvas.grab().toImage().pixelColor(20, 15), Theme::canvas().resolve(&canvas));
    EXPECT_EQ(Theme::canvas().resolve(&canvas), QColor(28, 28, 30));
    emit Appearance::shared().changed();
    EXPECT_EQ(calls, 2);
}

TEST(Screenshots, outlineTableInLightAndDark)
{
    auto &appearance = Appearance::shared();
    const auto before = appearance.override();
    for (bool dark : {false, true}) {
        appearance.setOverride(dark);
        CanvasView canvas;
        auto *layout = new QVBoxLayout(&canvas);
        layout->setContentsMargins(20, 20, 20, 20);
        Table table(4);
        table.view.setParent(&canvas);
        layout->addWidget(&table.view);
        table.view.setRootIsDecorated(true);
        table.delegate.setShowsMeter(true);
        table.delegate.setHeatEnabled(false);
        table.header->setFixedHeight(52);
        const char *titles[] = {"Name", "CPU", "Memory", "Status"};
        for (int i = 0; i < 4; ++i) {
            GridHeaderView::Cell cell;
            cell.label = titles[i];
            cell.align = i == 0 || i == 3 ? Qt::AlignLeft : Qt::AlignRight;
            table.header->setCell(i, cell);
        }
        table.header->setSummary(1, QStringLiteral("93%"), 0.93);
        table.header->setSummary(2, QStringLiteral("11.2 GB"), 0.6);
        table.header->setSortAscending(1, false);

        GridCell section = textCell("Apps");
        const auto sectionItems = row({section, {}, {}, {}}, true);
        table.model.appendRow(sectionItems);
        QStandardItem *apps = sectionItems.first();
        auto add = [&](QStandardItem *parent, GridCell name, double cpu, const QString &memory, GridCell status) {
            GridCell cpuCell = textCell(QString::number(cpu, 'f', 1));
            cpuCell.meter = cpu / 100;
            GridCell memCell = textCell(memory);
            memCell.meter = 0.3;
            const auto items = row({name, cpuCell, memCell, status}, false, true);
            parent->appendRow(items);
            return items.first();
        };
        GridCell browser = textCell("Web Browser");
        browser.icon = Icons::large("/usr/bin");
        if (browser.icon->isNull())
            browser.icon = Icons::executable();
        browser.suffix = "(12)";
        GridCell mail = textCell("Mail");
        mail.iconSymbol = "terminal";
        mail.secondary = "Not responding";
        mail.secondaryColor = CellColor::critical();
        GridCell paused = textCell("Suspended");
        paused.textColor = CellColor::secondaryLabel();
        paused.trailingSymbol = Icons::symbol("pause.circle", 13);
        GridCell efficient = textCell("Efficiency Mode");
        efficient.textColor = CellColor::secondaryLabel();
        efficient.trailingSymbol = Icons::symbol("leaf.fill", 11);
        efficient.trailingTint = CellColor::good();
        GridCell helper = textCell("indexer-helper with a rather long name");
        helper.iconSymbol = "gearshape";
        QStandardItem *browserRow = add(apps, browser, 42.5, "1.2 GB", textCell(""));
        GridCell content = textCell("Web Content");
        content.iconSymbol = "macwindow";
        add(browserRow, content, 31.2, "640 MB", textCell(""));
        add(apps, mail, 2.1, "310 MB", paused);
        add(apps, helper, 0.4, "42 MB", efficient);
        add(apps, textCell("Terminal"), 97, "88 MB", textCell("Not responding"));
        table.view.expandAll();
        table.view.header()->resizeSection(0, 260);
        table.view.selectionModel()->select(table.model.index(1, 0, table.model.index(0, 0)),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        canvas.resize(720, 300);
        canvas.show();
        QApplication::processEvents();
        const QImage image = canvas.grab().toImage();
        const QString folder = QStringLiteral(CORVINT_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/outline-table-%1.png").arg(dark ? "dark" : "light")));
        table.view.setParent(nullptr);
    }
    appearance.setOverride(before);
}
