/*
 * Paints a table header section by section and gives it a focus mark for the keyboard. Callers
 * fill one cell per section; setting a cell repaints its section only when the new one would look
 * different. Painting reads the cell back, draws figure, title and chevron, and stores the
 * measured title width for later reads. Keys move the mark or change the base class's sort
 * indicator, but the chevron follows the cell alone, so whoever handles a sort change must set it
 * there. Logical indexes name the sections; the visual order matters for painting and for moving
 * the mark.
 */
#include "ui/table/GridHeaderView.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"
#include "ui/table/GridAccessibility.h"
#include "ui/table/LaidOutTexts.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <cstdlib>

namespace corvint {

namespace {

// Taller than this, a header shows summaries.
constexpr int kSummaryHeaderMinHeight = 40;
// From this intensity on, a summary is drawn as a warning.
constexpr double kWarningIntensity = 0.9;

// Past this many laid-out texts a font's store starts over; the summaries' texts change with their figures, and the
// titles never change.
constexpr int kLineCacheLimit = 256;

// One store per font, because a laid-out text and its width hold for a single font only.
struct HeaderFonts {
    // Digits of equal width keep a figure from shifting sideways while its value changes.
    LaidOutTexts summary{withMonospacedDigits(uiFont(16, QFont::DemiBold)), kLineCacheLimit};
    LaidOutTexts sortTitle{uiFont(11.5, QFont::DemiBold), kLineCacheLimit};
    LaidOutTexts title{uiFont(11.5, QFont::Medium), kLineCacheLimit};
};

// Built at the first call and shared from then on: fonts need the application object, which may
// not exist yet while globals are constructed.
const HeaderFonts &fonts()
{
    static const HeaderFonts shared;
    return shared;
}

// One line in `rect`, from its top, truncated at the tail; the width it took.
qreal drawLine(QPainter &painter, const LaidOutTexts &font, const QString &text, const QRectF &rect,
               Qt::AlignmentFlag align, const QColor &color)
{
    // A section narrower than its two margins of 8 leaves no room, and the width can even be
    // negative.
    if (rect.width() <= 0)
        return 0;
    const qreal advance = font.advance(text);
    // Static text is drawn in the painter's font, so this has to be the font it was laid out in.
    painter.setFont(font.font());
    painter.setPen(color);
    if (advance <= rect.width()) {
        // Any alignment but right counts as left. Right-aligned in a rect from 8 to 52, a text 30
        // wide starts at 22.
        const qreal x = align == Qt::AlignRight ? rect.right() - advance : rect.left();
        painter.drawStaticText(QPointF(x, rect.top()), font.laidOut(text));
        return advance;
    }
    // The shortened text depends on the width of the section, so it is measured each time and kept
    // out of the store.
    const QString shown = font.metrics().elidedText(text, Qt::ElideRight, rect.width());
    const qreal width = font.metrics().horizontalAdvance(shown);
    const qreal x = align == Qt::AlignRight ? rect.right() - width : rect.left();
    // drawText takes the baseline where drawStaticText takes the top; the ascent puts both at the
    // same height.
    painter.drawText(QPointF(x, rect.top() + font.metrics().ascent()), shown);
    return width;
}

} // namespace

GridHeaderView::GridHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // The chevron is drawn from the cell's sortAscending, so the base class's own indicator is
    // switched off.
    setSortIndicatorShown(false);
    setHighlightSections(false);
    // Reached by Tab, never taken by a click: clicking a title sorts and leaves the focus on the rows.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Columns"));
}

// Returns a copy, and changes to it count only once they go back through setCell. An index beyond
// the stored cells, or an empty slot among them, falls back to the model's title.
GridHeaderView::Cell GridHeaderView::cell(int logicalIndex) const
{
    Cell c;
    if (logicalIndex >= 0 && logicalIndex < static_cast<int>(m_cells.size()) && m_cells[logicalIndex])
        c = *m_cells[logicalIndex];
    else if (model())
        c.label = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    // The width measured by the last drawing replaces the one in the stored cell, so a new cell
    // with a width of 0 does not lose it.
    if (logicalIndex >= 0 && logicalIndex < static_cast<int>(m_labelWidths.size()))
        c.labelWidth = m_labelWidths[logicalIndex];
    return c;
}

namespace {

// A cell without an intensity is never a warning; exactly 0.9 is one.
bool isWarning(const GridHeaderView::Cell &cell)
{
    return cell.intensity && *cell.intensity >= kWarningIntensity;
}

// Two cells draw the same pixels.
bool drawsAlike(const GridHeaderView::Cell &a, const GridHeaderView::Cell &b)
{
    // The label width is left out because drawing itself produces it. Intensity counts only by its
    // side of the limit: 0.3 to 0.6 looks the same, 0.85 to 0.92 does not.
    return a.label == b.label && a.summary == b.summary && a.align == b.align && a.sortAscending == b.sortAscending &&
           isWarning(a) == isWarning(b);
}

} // namespace

void GridHeaderView::setCell(int logicalIndex, Cell cell)
{
    if (logicalIndex < 0)
        return;
    // Slots skipped by the growth stay empty, and their sections go on showing the model's title.
    if (logicalIndex >= static_cast<int>(m_cells.size()))
        m_cells.resize(logicalIndex + 1);
    std::optional<Cell> &slot = m_cells[logicalIndex];
    // Compared before the slot is overwritten. A slot filled for the first time never counts as
    // the same, so it is always repainted.
    const bool same = slot && drawsAlike(*slot, cell);
    slot = std::move(cell);
    // Only the section whose drawing changed: summaries are set on every tick.
    if (!same)
        updateSection(logicalIndex);
}

// Reads the cell, changes it and writes it back, so label, alignment and sort state survive. A
// section that had no cell gets one here, with the model's title of that moment as its label.
void GridHeaderView::setSummary(int logicalIndex, std::optional<QString> summary, std::optional<double> intensity)
{
    Cell c = cell(logicalIndex);
    c.summary = std::move(summary);
    c.intensity = intensity;
    setCell(logicalIndex, std::move(c));
}

// Touches this one section only. When the sort moves, the former column needs a call with no
// value, or two sections show a chevron.
void GridHeaderView::setSortAscending(int logicalIndex, std::optional<bool> ascending)
{
    Cell c = cell(logicalIndex);
    c.sortAscending = ascending;
    setCell(logicalIndex, std::move(c));
}

QFont GridHeaderView::summaryFont()
{
    return fonts().summary.font();
}

std::optional<int> GridHeaderView::visibleEdge() const
{
    std::optional<int> edge;
    for (int logical = 0; logical < count(); ++logical) {
        if (isSectionHidden(logical))
            continue;
        // One past the last pixel of the section. Sections can stand in another order than their
        // logical one, hence the maximum and not simply the last value.
        const int right = sectionViewportPosition(logical) + sectionSize(logical);
        edge = edge ? std::max(*edge, right) : right;
    }
    return edge;
}

void GridHeaderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    // Background and line first cover the full width, so the stretch without sections has them
    // too.
    painter.fillRect(area, Theme::card().resolve(this));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(area.left(), area.height() - 0.5, area.width(), 0.5), Theme::hairline().resolve(this));
    const QRect dirty = event->rect();
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), area.height());
        // Repainting one section after a changed summary thus leaves its neighbours undrawn.
        if (rect.right() < dirty.left() || rect.left() > dirty.right())
            continue;
        // paintSection changes font, pen, brush and render hints; restoring keeps them from
        // leaking into the next section.
        painter.save();
        paintSection(&painter, rect, logical);
        painter.restore();
    }
}

void GridHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const QPalette &pal = palette();
    const bool dark = Appearance::isDark(pal);
    const QRectF frame(rect);
    painter->fillRect(frame, Theme::card().resolve(dark, pal));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(QRectF(frame.left(), frame.bottom() - 0.5, frame.width(), 0.5),
                      Theme::hairline().resolve(dark, pal));
    if (const std::optional<int> edge = visibleEdge(); edge && rect.left() >= *edge)
        return;

    Cell c = cell(logicalIndex);
    const HeaderFonts &f = fonts();
    static const DynamicColor secondaryLabel = DynamicColor::secondaryLabel();
    const QColor secondary = secondaryLabel.resolve(dark, pal);
    const QColor label = pal.color(QPalette::Text);
    const QRectF r = frame.adjusted(8, 0, -8, 0);
    // At a height of 52 the summary takes 8 to 29 and the title 32 to 48. At 28 there is no
    // summary and the title is centred, from 6 to 22.
    const bool tall = frame.height() > kSummaryHeaderMinHeight;
    if (tall && c.summary) {
        const bool warning = isWarning(c);
        drawLine(*painter, f.summary, *c.summary, QRectF(r.left(), frame.top() + 8, r.width(), 21), c.align,
                 warning ? DS::critical().resolve(dark, pal) : label);
    }
    const bool sortColumn = c.sortAscending.has_value();
    const qreal titleTop = tall ? frame.bottom() - 20 : frame.center().y() - 8;
    const LaidOutTexts &titleFont = sortColumn ? f.sortTitle : f.title;
    drawLine(*painter, titleFont, c.label, QRectF(r.left(), titleTop, r.width(), 16), c.align,
             sortColumn ? label : secondary);
    // Rounded up and capped by the room: with 44 available, a title of 30.2 gives 31 and one of 60
    // gives 44. The inner maximum keeps a very narrow section from a negative width.
    c.labelWidth = std::min<qreal>(std::ceil(titleFont.advance(c.label)), std::max<qreal>(0, r.width()));

    if (sortColumn) {
        const QPixmap chevron =
            Icons::symbol(*c.sortAscending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 8.5,
                          QFont::Bold, secondary);
        if (!chevron.isNull()) {
            const QSizeF size = chevron.deviceIndependentSize();
            const qreal y = titleTop + (16 - size.height()) / 2 + 0.5;
            // The chevron stands 5 beyond the inner end of the title: to its left when the title
            // is right-aligned, else to its right.
            const qreal x =
                c.align == Qt::AlignRight ? r.right() - c.labelWidth - 5 - size.width() : r.left() + c.labelWidth + 5;
            painter->drawPixmap(QPointF(x, y), chevron);
        }
    }
    if (logicalIndex >= static_cast<int>(m_labelWidths.size()))
        m_labelWidths.resize(logicalIndex + 1);
    // Kept in a mutable vector because drawing is const; cell() hands the value out.
    m_labelWidths[logicalIndex] = c.labelWidth;

    // Drawn last, above the texts. It depends on the focus, which is why both focus handlers
    // repaint this section.
    if (hasFocus() && logicalIndex == focusSection()) {
        painter->setPen(QPen(pal.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(frame.adjusted(2, 3, -2, -3), 5, 5);
    }
}

// A mark on a section that has been hidden is passed over, not cleared, so it counts again once
// the section is shown.
int GridHeaderView::focusSection() const
{
    const auto shown = [this](int logical) { return logical >= 0 && logical < count() && !isSectionHidden(logical); };
    if (shown(m_focusSection))
        return m_focusSection;
    if (isSortIndicatorShown() && shown(sortIndicatorSection()))
        return sortIndicatorSection();
    return shownSectionFrom(-1, 1);
}

int GridHeaderView::shownSectionFrom(int logicalIndex, int steps) const
{
    // Without a starting section the walk begins just outside the row, at -1 going forward or
    // count() going back, so its first step lands on an end section.
    int visual = logicalIndex >= 0 ? visualIndex(logicalIndex) : (steps > 0 ? -1 : count());
    int found = logicalIndex;
    const int step = steps > 0 ? 1 : -1;
    for (int left = std::abs(steps); left > 0;) {
        visual += step;
        // Asking for more steps than there are sections gives the last shown one passed, which is
        // how Home and End reach the ends. If none was passed, the start comes back.
        if (visual < 0 || visual >= count())
            break;
        const int logical = this->logicalIndex(visual);
        // Hidden sections use up no step: with B hidden in A B C, one step from A leads to C.
        if (isSectionHidden(logical))
            continue;
        found = logical;
        --left;
    }
    return found;
}

void GridHeaderView::setFocusSection(int logicalIndex)
{
    if (logicalIndex < 0)
        return;
    // Read before the mark moves, because the section that loses the frame needs repainting too.
    const int before = focusSection();
    m_focusSection = logicalIndex;
    if (before >= 0)
        updateSection(before);
    updateSection(logicalIndex);
    // Out of sight to the side, the table scrolls sideways to it.
    if (auto *table = qobject_cast<QAbstractScrollArea *>(parentWidget())) {
        // The bar's value is compared with pixel positions, so sideways scrolling has to count in
        // pixels. With a viewport of 400 and the bar at 100, a section from 480 to 580 ends beyond
        // 500 and moves the bar to 180.
        QScrollBar *bar = table->horizontalScrollBar();
        const int left = sectionPosition(logicalIndex);
        const int right = left + sectionSize(logicalIndex);
        if (left < bar->value())
            bar->setValue(left);
        else if (right > bar->value() + viewport()->width())
            bar->setValue(right - viewport()->width());
    }
    announceFocus();
}

void GridHeaderView::sortBy(int logicalIndex)
{
    Qt::SortOrder order = Qt::AscendingOrder;
    if (sortIndicatorSection() == logicalIndex) {
        order = sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else if (model()) {
        const QVariant initial = model()->headerData(logicalIndex, orientation(), Qt::InitialSortOrderRole);
        if (initial.isValid())
            order = static_cast<Qt::SortOrder>(initial.toInt());
    }
    // Makes the base class emit sortIndicatorChanged when column or order changes; no cell is
    // touched here.
    setSortIndicator(logicalIndex, order);
}

void GridHeaderView::announceFocus() const
{
    // The sections are the first children of the table's accessible tree, one per column.
    auto *table = qobject_cast<QAbstractItemView *>(parentWidget());
    const int logical = focusSection();
    // The event names the table and not the header, so it must go out only while the header really
    // has the focus.
    if (!GridAccessibility::listening() || !hasFocus() || !table || logical < 0)
        return;
    QAccessibleEvent event(table, QAccessible::Focus);
    event.setChild(logical);
    GridAccessibility::announce(event);
}

void GridHeaderView::keyPressEvent(QKeyEvent *event)
{
    // Keys on the keypad carry a modifier of their own; without it, its Enter and arrows count as
    // plain.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int current = focusSection();
    const bool plain = modifiers == Qt::NoModifier;
    const bool forward = layoutDirection() == Qt::LeftToRight;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!plain)
            break;
        // In a right-to-left layout the comparison turns round: Right gives -1 and Left gives 1,
        // so the mark still moves the way the arrow points.
        setFocusSection(shownSectionFrom(current, (event->key() == Qt::Key_Right) == forward ? 1 : -1));
        event->accept();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!plain)
            break;
        setFocusSection(shownSectionFrom(current, event->key() == Qt::Key_End ? count() : -count()));
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Where clicking does not sort, the key does not either and goes on to the base class.
        if (!plain || current < 0 || !sectionsClickable())
            break;
        sortBy(current);
        event->accept();
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        if (event->key() == Qt::Key_Menu ? !plain : modifiers != Qt::ShiftModifier)
            break;
        if (current >= 0) {
            // The middle of the marked section in the header's own coordinates. The event goes to
            // the header itself, so a menu opened by key takes the same path as any other context
            // menu event.
            const QPoint at(sectionViewportPosition(current) + sectionSize(current) / 2, height() / 2);
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
            QCoreApplication::sendEvent(this, &menu);
        }
        event->accept();
        return;
    default:
        break;
    }
    QHeaderView::keyPressEvent(event);
}

void GridHeaderView::focusInEvent(QFocusEvent *event)
{
    QHeaderView::focusInEvent(event);
    const int current = focusSection();
    if (current >= 0)
        updateSection(current);
    announceFocus();
}

void GridHeaderView::focusOutEvent(QFocusEvent *event)
{
    // The repaint requested below runs without the focus and so draws the section without its
    // frame.
    QHeaderView::focusOutEvent(event);
    const int current = focusSection();
    if (current >= 0)
        updateSection(current);
}

} // namespace corvint
