/*
 * Turns one cell's content into drawing, measurement and spoken text. Painting takes the cell from
 * the table's lookup or else from the model, splits its text into runs, lays those out into
 * rectangles and draws from them. The geometry handed to callers goes through the same splitting
 * and layout, so what is measured matches what is painted. Fonts, laid-out texts and prepared
 * pixmaps live in process-wide statics shared by all delegates, which ties this code to the GUI
 * thread.
 */
#include "ui/table/GridCellDelegate.h"

#include "core/UITiming.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/GridOutlineView.h"
#include "ui/table/LaidOutTexts.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvint {

namespace {

constexpr qreal kSectionHeight = 36;
constexpr qreal kRowHeight = 30;
constexpr qreal kMeterRowHeight = 36;
// Past this many kept images the caches start over: pages that make new pixmaps every tick must not make them grow
// without end.
constexpr int kImageCacheLimit = 512;

// Past this many laid-out texts a font's cache starts over; a table's texts change with its figures.
constexpr int kTextCacheLimit = 4096;

// The line height is rounded up to a whole unit and gets one more: an ascent of 12.2 and a descent
// of 3.1 make 15.3, so 16, so 17.
struct CellFont {
    explicit CellFont(const QFont &f)
        : font(f), metrics(f), ascent(metrics.ascent()), lineHeight(std::ceil(metrics.ascent() + metrics.descent()) + 1)
    {}

    // The text laid out once, for measuring and drawing: a table repaints the same texts many times per tick.
    QStaticText laidOut(const QString &text) const { return texts.laidOut(text); }

    // The order of these members matters: `ascent` and `lineHeight` are computed from `metrics`,
    // and `texts` is built from `font`, so each must come after what it reads.
    QFont font;
    QFontMetricsF metrics;
    qreal ascent;
    qreal lineHeight;
    LaidOutTexts texts{font, kTextCacheLimit};
};

struct CellFonts {
    CellFont section{uiFont(13, QFont::DemiBold)};
    CellFont regular{uiFont(13)};
    CellFont bold{uiFont(13, QFont::DemiBold)};
    CellFont figure{withMonospacedDigits(uiFont(12.5))};
    CellFont boldFigure{withMonospacedDigits(uiFont(12.5, QFont::DemiBold))};
    CellFont secondary{uiFont(11.5)};
};

// Built on first use, which must come after the application object exists, as fonts need it. The
// set then stays for the life of the process, so runs can keep plain pointers into it.
const CellFonts &fonts()
{
    static const CellFonts shared;
    return shared;
}

// A section heading wins over alignment. Otherwise right alignment is taken to mean a figure,
// which gets digits of equal width so that numbers line up down the column.
const CellFont &mainFont(const GridCell &cell, const GridCellDelegate::Flags &flags)
{
    const CellFonts &f = fonts();
    if (flags.isSection)
        return f.section;
    if (flags.alignment == Qt::AlignRight)
        return cell.bold ? f.boldFigure : f.figure;
    return cell.bold ? f.bold : f.regular;
}

bool breaksTheLine(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// A cell has one line: names and paths can hold line breaks and other control characters, drawn as spaces.
QString oneLine(const QString &text)
{
    // Most texts need no change, and returning them as they are shares the string instead of
    // copying it.
    if (std::none_of(text.begin(), text.end(), breaksTheLine))
        return text;
    QString line = text;
    for (QChar &c : line) {
        if (breaksTheLine(c))
            c = QLatin1Char(' ');
    }
    return line;
}

enum class RunKind { text, suffix, secondary };

// Keeps the plain string beside its laid-out form, because a run that doesn't fit has to be elided
// from the string.
struct Run {
    QString text;
    const CellFont *font = nullptr;
    RunKind kind = RunKind::text;
    QStaticText laidOut;
    qreal width = 0;
};

// The pieces of one line in drawing order. `width` is their full sum, which can exceed the room in
// the cell. The array holds three, so `add` may be called at most three times.
struct TextRuns {
    std::array<Run, 3> runs;
    int count = 0;
    qreal width = 0;
    const CellFont *main = nullptr;

    void add(QString text, const CellFont &font, RunKind kind)
    {
        Run &run = runs[count++];
        run.text = std::move(text);
        run.font = &font;
        run.kind = kind;
        run.laidOut = font.laidOut(run.text);
        run.width = run.laidOut.size().width();
        width += run.width;
    }
};

// The main text goes in first even when empty. The separating spaces belong to the run they
// precede and are measured in its font: a suffix "(3)" becomes the run " (3)", and a secondary
// text has its two spaces in the smaller font.
TextRuns textRuns(const GridCell &cell, const GridCellDelegate::Flags &flags)
{
    TextRuns runs;
    runs.main = &mainFont(cell, flags);
    runs.add(oneLine(cell.text), *runs.main, RunKind::text);
    if (cell.suffix && !cell.suffix->isEmpty())
        runs.add(QLatin1Char(' ') + oneLine(*cell.suffix), *runs.main, RunKind::suffix);
    if (cell.secondary && !cell.secondary->isEmpty())
        runs.add(QLatin1String("  ") + oneLine(*cell.secondary), fonts().secondary, RunKind::secondary);
    return runs;
}

QSizeF logicalSize(const QPixmap &pixmap)
{
    return pixmap.deviceIndependentSize();
}

// Works out the positions without drawing. For a right-aligned meter cell of 100 by 36 with no
// images and a line height of 17, the text area runs from 6 to 92 with its top at 6.25, and the
// track is 44 wide, starting at 48, with its top at 26.25.
GridCellDelegate::Geometry layout(const GridCell &cell, const GridCellDelegate::Flags &flags, const QSizeF &size,
                                  const TextRuns &runs)
{
    GridCellDelegate::Geometry g;
    const qreal w = size.width();
    const qreal h = size.height();
    qreal x = 6;
    if (cell.icon) {
        g.icon = QRectF(6, (h - 18) / 2, 18, 18);
        x = 32;
    } else if (cell.iconSymbol) {
        g.tile = QRectF(6.5, (h - 17) / 2, 17, 17);
        x = 32;
    }
    const qreal right = w - 8;
    const QSizeF trailingSize = cell.trailingSymbol ? logicalSize(*cell.trailingSymbol) : QSizeF();
    const qreal reserve = cell.trailingSymbol ? trailingSize.width() + 6 : 0;
    const qreal lineHeight = runs.main->lineHeight;
    const qreal area = right - x;
    const bool leftAligned = flags.alignment != Qt::AlignRight;
    // The column flag alone isn't enough: a cell with no meter value, or one aligned left, keeps
    // its text centred in the row.
    const bool meterMode = flags.showsMeter && cell.meter && !leftAligned;
    qreal top = meterMode ? (h - lineHeight - 6.5) / 2 : (h - lineHeight) / 2;
    if (flags.isSection)
        top += 2;
    // A column narrower than its margins would give a negative width; zero makes the drawing skip
    // the text.
    const qreal available = std::max<qreal>(0, leftAligned ? area - reserve : area);
    g.text = QRectF(x, top, available, lineHeight);
    g.textWidth = std::min(runs.width, available);

    if (meterMode) {
        const qreal bar = std::min<qreal>(area, 44);
        if (bar > 0) {
            const qreal barTop = top + lineHeight + 3;
            g.track = QRectF(right - bar, barTop, bar, 2.5);
            const double m = *cell.meter;
            // Shares under 0.03 show an empty track. From there the fill is at least 2.5 wide, as
            // wide as it is high: 0.03 of a 44 wide bar would be only 1.32. Shares over 1 stop at
            // the full bar.
            if (m >= 0.03)
                g.fill = QRectF(right - bar, barTop, std::max<qreal>(bar * std::min(m, 1.0), 2.5), 2.5);
        }
    }
    if (cell.trailingSymbol) {
        // After left-aligned text the symbol follows at a gap of 6 but stays inside the right
        // margin. In a cell 200 wide with an icon and a symbol 12 wide, long text gets 142 from x
        // = 32 and ends at 174, so the symbol sits from 180 to 192. In a right-aligned cell it
        // stands at the left edge instead.
        const qreal tx = leftAligned ? std::min(x + g.textWidth + 6, right - trailingSize.width()) : x;
        g.trailing = QPointF(tx, (h - trailingSize.height()) / 2);
    }
    return g;
}

// Returns a pixmap by value, as a later insert or clear would invalidate a reference into the
// hash; copies share their pixels. A full cache is emptied at once rather than entry by entry, and
// the images still in use are made again when next drawn.
template <typename Key> QPixmap cachedImage(QHash<Key, QPixmap> &cache, const Key &key, auto make)
{
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    if (cache.size() >= kImageCacheLimit)
        cache.clear();
    QPixmap made = make();
    cache.insert(key, made);
    return made;
}

// An application icon at the size it is drawn, made once rather than scaled on every paint.
QPixmap iconAt(const QPixmap &icon, qreal side, qreal scale)
{
    // The pixel size is part of the key, so screens with different scales get their own copies: a
    // side of 18 is 18 pixels at scale 1 and 36 at scale 2.
    static QHash<QPair<qint64, int>, QPixmap> cache;
    const int pixels = qRound(side * scale);
    return cachedImage(cache, qMakePair(icon.cacheKey(), pixels), [&] {
        QPixmap scaled = icon.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Without the ratio, the 36 pixels made for scale 2 would be drawn 36 units wide instead
        // of 18.
        scaled.setDevicePixelRatio(scale);
        return scaled;
    });
}

QPixmap tinted(const QPixmap &image, const QColor &color)
{
    // Keyed by the colour as well, so a change of theme or tint makes a new image instead of
    // finding the old one.
    static QHash<QPair<qint64, QRgb>, QPixmap> cache;
    return cachedImage(cache, qMakePair(image.cacheKey(), color.rgba()), [&] {
        QImage canvas = image.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        // This mode keeps the image's alpha and replaces its colour, so the fill takes the
        // symbol's shape. It needs a canvas with an alpha channel, hence the conversion above.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(canvas.rect(), color);
        // The painter must let go of the canvas before it is moved from.
        painter.end();
        QPixmap result = QPixmap::fromImage(std::move(canvas));
        result.setDevicePixelRatio(image.devicePixelRatio());
        return result;
    });
}

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// Replaces the colour's own alpha; the two aren't multiplied.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

void drawRuns(QPainter &painter, const TextRuns &runs, const QRectF &area, bool rightAligned, const QColor &text,
              const QColor &suffix, const QColor &secondary)
{
    const qreal available = area.width();
    if (available <= 0)
        return;
    qreal x = area.left();
    // Text too wide for the area starts at the left edge even when right-aligned, so that it is
    // the tail that gets cut.
    if (rightAligned && runs.width < available)
        x += available - runs.width;
    // The runs share the main font's baseline, so the smaller secondary text stands on the same
    // line as the rest instead of hanging from the same top.
    const qreal baseline = area.top() + runs.main->ascent;
    qreal used = 0;
    for (int i = 0; i < runs.count; ++i) {
        const Run &run = runs.runs[i];
        if (run.text.isEmpty())
            continue;
        const QColor &color = run.kind == RunKind::text ? text : run.kind == RunKind::suffix ? suffix : secondary;
        painter.setFont(run.font->font);
        painter.setPen(color);
        // The small tolerance keeps rounding in the summed widths from eliding a text that just
        // fits. Static text is placed by its top left, so the run's own ascent is taken off the
        // baseline; the elided text below is placed by the baseline itself.
        if (used + run.width <= available + 0.01) {
            painter.drawStaticText(QPointF(x + used, baseline - run.font->ascent), run.laidOut);
            used += run.width;
            continue;
        }
        // Truncated at the tail: this run ends in an ellipsis and nothing after it is drawn.
        const QString cut = run.font->metrics.elidedText(run.text, Qt::ElideRight, available - used);
        if (!cut.isEmpty())
            painter.drawText(QPointF(x + used, baseline), cut);
        // With 100 available and runs of 70 and 40, the first is drawn whole, the second is elided
        // to the remaining 30, and the loop ends here.
        break;
    }
}

} // namespace

GridCellDelegate::GridCellDelegate(QObject *parent) : QStyledItemDelegate(parent)
{}

GridCellDelegate::Flags GridCellDelegate::flags(const QModelIndex &index) const
{
    Flags f;
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    // The role can hold vertical flags too, so the right bit is tested on its own and stored as
    // the bare value, which the layout and font choice compare with `==`. A model that gives no
    // alignment leaves the cell left-aligned.
    if (alignment.isValid() && (alignment.toInt() & Qt::AlignRight))
        f.alignment = Qt::AlignRight;
    f.isSection = index.data(SectionRole).toBool();
    f.heatEnabled = m_heatEnabled;
    f.showsMeter = m_showsMeter;
    return f;
}

QFont GridCellDelegate::font(const GridCell &cell, const Flags &flags)
{
    return mainFont(cell, flags).font;
}

GridCellDelegate::Geometry GridCellDelegate::geometry(const GridCell &cell, const Flags &flags, const QSizeF &size)
{
    return layout(cell, flags, size, textRuns(cell, flags));
}

// Changes the painter's font, pen and brush without putting them back, so the caller saves and
// restores around it, as `paint` does. Antialiasing is also left to the caller.
void GridCellDelegate::paintCell(QPainter &painter, const GridCell &cell, const Flags &flags, const QSizeF &size,
                                 const QPalette &palette, bool dark, bool rowSelected)
{
    const bool timing = UITiming::on();
    const std::int64_t start = timing ? UITiming::now() : 0;
    // Made once, but resolved on every paint, as the result depends on the palette and on dark
    // mode.
    static const DynamicColor secondaryLabel = DynamicColor::secondaryLabel();

    const TextRuns runs = textRuns(cell, flags);
    const Geometry g = layout(cell, flags, size, runs);
    const QColor secondary = secondaryLabel.resolve(dark, palette);

    // Painted first so that everything else lies on top. A selected row gets no tint, since it
    // would cover the selection the row has drawn underneath.
    if (flags.heatEnabled && cell.heat && *cell.heat > 0 && !rowSelected)
        painter.fillRect(QRectF(QPointF(0, 0), size), Theme::heat(*cell.heat, dark));

    if (g.icon) {
        const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawPixmap(g.icon->topLeft(), iconAt(*cell.icon, g.icon->width(), scale));
    } else if (g.tile) {
        fillRounded(painter, *g.tile, 3.5, withAlpha(secondary, dark ? 0.2 : 0.11));
        const QPixmap symbol = Icons::symbol(*cell.iconSymbol, 9, QFont::Medium, secondary);
        // A symbol that can't be made leaves the bare tile.
        if (!symbol.isNull()) {
            const QSizeF s = logicalSize(symbol);
            painter.drawPixmap(g.tile->center() - QPointF(s.width() / 2, s.height() / 2), symbol);
        }
    }

    const QColor text = cell.textColor ? cell.textColor->resolve(dark, palette) : palette.color(QPalette::Text);
    const QColor secondaryText = cell.secondaryColor ? cell.secondaryColor->resolve(dark, palette) : secondary;
    drawRuns(painter, runs, g.text, flags.alignment == Qt::AlignRight, text, secondary, secondaryText);

    if (g.track) {
        fillRounded(painter, *g.track, 1.25,
                    dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.06f));
        if (g.fill)
            fillRounded(painter, *g.fill, 1.25, palette.color(QPalette::Highlight));
    }
    if (g.trailing) {
        const QColor tint = cell.trailingTint ? cell.trailingTint->resolve(dark, palette) : secondary;
        painter.drawPixmap(*g.trailing, tinted(*cell.trailingSymbol, tint));
    }
    if (timing)
        UITiming::add("cell.draw", start);
}

QString GridCellDelegate::accessibleText(const GridCell &cell)
{
    // A cell without main text says nothing, even if it has a suffix or a note. Otherwise "Mail"
    // with the secondary text "Suspended" and the note "PID 812" reads "Mail Suspended PID 812".
    if (cell.text.isEmpty())
        return {};
    QString text = cell.text;
    for (const auto &part : {cell.suffix, cell.secondary, cell.accessibleNote}) {
        if (part && !part->isEmpty())
            text += QLatin1Char(' ') + *part;
    }
    return text;
}

QString GridCellDelegate::plainToolTip(const QString &text)
{
    // As markup that says exactly the text: a tooltip that looks like markup would otherwise be shown as such.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view can turn down a rectangle, and then the observer isn't told of the cell either. In
    // any other widget the cast gives null and the cell is painted.
    if (const auto *view = qobject_cast<const GridOutlineView *>(option.widget); view && !view->paintsInto(option.rect))
        return;
    // The pointer from the lookup is used until the observer returns, so the cell it points to
    // must stay alive and in place through the opacity lookup and the painting.
    const GridCell *cell = m_lookup ? m_lookup(index) : nullptr;
    // Declared outside the branch because `cell` may point to it until the end of the method.
    GridCell fromModel;
    if (!cell) {
        fromModel = index.data(CellRole).value<GridCell>();
        cell = &fromModel;
    }
    const QWidget *widget = option.widget;
    const QPalette &palette = widget ? widget->palette() : option.palette;
    painter->save();
    // Multiplied into the painter's present opacity, so a fade already set outside still counts:
    // 0.5 outside and 0.5 here give 0.25.
    if (m_opacity)
        painter->setOpacity(painter->opacity() * m_opacity(index));
    painter->translate(option.rect.topLeft());
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    paintCell(*painter, *cell, flags(index), option.rect.size(), palette, Appearance::isDark(palette),
              option.state.testFlag(QStyle::State_Selected));
    // Comes before the observer, which therefore finds the painter's state as it was on entry.
    painter->restore();
    if (m_paintObserver)
        m_paintObserver(index, *cell);
}

// The height follows the table-wide meter flag and not the cell's own meter, so rows with and
// without a meter value are equally high. A section heading is tested first, and the hint asks for
// no width.
QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const qreal height = index.data(SectionRole).toBool() ? kSectionHeight
                         : m_showsMeter                   ? kMeterRowHeight
                                                          : kRowHeight;
    return QSize(0, static_cast<int>(height));
}

bool GridCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The model's own tooltip comes first; the cell's is used only when that one is empty.
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (tip.isEmpty()) {
        const GridCell *cell = m_lookup ? m_lookup(index) : nullptr;
        const GridCell fromModel = cell ? GridCell() : index.data(CellRole).value<GridCell>();
        tip = (cell ? cell->tooltip : fromModel.tooltip).value_or(QString());
    }
    // Hides a tip still showing from another cell, which would otherwise stay up over this one.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // The cell's rectangle is passed along so that the tip goes away once the pointer leaves the
    // cell.
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view, view->visualRect(index));
    return true;
}

} // namespace corvint
