#include "ui/table/GridHeaderView.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace corvint {

namespace {

// Taller than this, a header shows summaries.
constexpr int kSummaryHeaderMinHeight = 40;
// From this intensity on, a summary is drawn as a warning.
constexpr double kWarningIntensity = 0.9;

struct HeaderFont {
    explicit HeaderFont(const QFont &f) : font(f), metrics(f) {}
    QFont font;
    QFontMetricsF metrics;
};

struct HeaderFonts {
    HeaderFont summary{withMonospacedDigits(uiFont(16, QFont::DemiBold))};
    HeaderFont sortTitle{uiFont(11.5, QFont::DemiBold)};
    HeaderFont title{uiFont(11.5, QFont::Medium)};
};

const HeaderFonts &fonts()
{
    static const HeaderFonts shared;
    return shared;
}

// One line in `rect`, from its top, truncated at the tail; the width it took.
qreal drawLine(QPainter &painter, const HeaderFont &font, const QString &text, const QRectF &rect,
               Qt::AlignmentFlag align, const QColor &color)
{
    if (rect.width() <= 0)
        return 0;
    const qreal full = font.metrics.horizontalAdvance(text);
    const QString shown = full <= rect.width() ? text : font.metrics.elidedText(text, Qt::ElideRight, rect.width());
    const qreal width = full <= rect.width() ? full : font.metrics.horizontalAdvance(shown);
    const qreal x = align == Qt::AlignRight ? rect.right() - width : rect.left();
    painter.setFont(font.font);
    painter.setPen(color);
    painter.drawText(QPointF(x, rect.top() + font.metrics.ascent()), shown);
    return width;
}

} // namespace

GridHeaderView::GridHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSortIndicatorShown(false);
    setHighlightSections(false);
}

GridHeaderView::Cell GridHeaderView::cell(int logicalIndex) const
{
    Cell c;
    if (logicalIndex >= 0 && logicalIndex < static_cast<int>(m_cells.size()) && m_cells[logicalIndex])
        c = *m_cells[logicalIndex];
    else if (model())
        c.label = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    if (logicalIndex >= 0 && logicalIndex < static_cast<int>(m_labelWidths.size()))
        c.labelWidth = m_labelWidths[logicalIndex];
    return c;
}

namespace {

bool isWarning(const GridHeaderView::Cell &cell)
{
    return cell.intensity && *cell.intensity >= kWarningIntensity;
}

// Two cells draw the same pixels.
bool drawsAlike(const GridHeaderView::Cell &a, const GridHeaderView::Cell &b)
{
    return a.label == b.label && a.summary == b.summary && a.align == b.align && a.sortAscending == b.sortAscending &&
           isWarning(a) == isWarning(b);
}

} // namespace

void GridHeaderView::setCell(int logicalIndex, Cell cell)
{
    if (logicalIndex < 0)
        return;
    if (logicalIndex >= static_cast<int>(m_cells.size()))
        m_cells.resize(logicalIndex + 1);
    std::optional<Cell> &slot = m_cells[logicalIndex];
    const bool same = slot && drawsAlike(*slot, cell);
    slot = std::move(cell);
    // Only the section whose drawing changed: summaries are set on every tick.
    if (!same)
        updateSection(logicalIndex);
}

void GridHeaderView::setSummary(int logicalIndex, std::optional<QString> summary, std::optional<double> intensity)
{
    Cell c = cell(logicalIndex);
    c.summary = std::move(summary);
    c.intensity = intensity;
    setCell(logicalIndex, std::move(c));
}

void GridHeaderView::setSortAscending(int logicalIndex, std::optional<bool> ascending)
{
    Cell c = cell(logicalIndex);
    c.sortAscending = ascending;
    setCell(logicalIndex, std::move(c));
}

QFont GridHeaderView::summaryFont()
{
    return fonts().summary.font;
}

std::optional<int> GridHeaderView::visibleEdge() const
{
    std::optional<int> edge;
    for (int logical = 0; logical < count(); ++logical) {
        if (isSectionHidden(logical))
            continue;
        const int right = sectionViewportPosition(logical) + sectionSize(logical);
        edge = edge ? std::max(*edge, right) : right;
    }
    return edge;
}

void GridHeaderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, Theme::card().resolve(this));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(area.left(), area.height() - 0.5, area.width(), 0.5), Theme::hairline().resolve(this));
    const QRect dirty = event->rect();
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        const QRect rect(sectionViewportPosition(logical), 0, sectionSize(logical), area.height());
        if (rect.right() < dirty.left() || rect.left() > dirty.right())
            continue;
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
    const bool tall = frame.height() > kSummaryHeaderMinHeight;
    if (tall && c.summary) {
        const bool warning = isWarning(c);
        drawLine(*painter, f.summary, *c.summary, QRectF(r.left(), frame.top() + 8, r.width(), 21), c.align,
                 warning ? DS::critical().resolve(dark, pal) : label);
    }
    const bool sortColumn = c.sortAscending.has_value();
    const qreal titleTop = tall ? frame.bottom() - 20 : frame.center().y() - 8;
    const HeaderFont &titleFont = sortColumn ? f.sortTitle : f.title;
    drawLine(*painter, titleFont, c.label, QRectF(r.left(), titleTop, r.width(), 16), c.align,
             sortColumn ? label : secondary);
    c.labelWidth =
        std::min<qreal>(std::ceil(titleFont.metrics.horizontalAdvance(c.label)), std::max<qreal>(0, r.width()));

    if (sortColumn) {
        const QPixmap chevron =
            Icons::symbol(*c.sortAscending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 8.5,
                          QFont::Bold, secondary);
        if (!chevron.isNull()) {
            const QSizeF size = chevron.deviceIndependentSize();
            const qreal y = titleTop + (16 - size.height()) / 2 + 0.5;
            const qreal x =
                c.align == Qt::AlignRight ? r.right() - c.labelWidth - 5 - size.width() : r.left() + c.labelWidth + 5;
            painter->drawPixmap(QPointF(x, y), chevron);
        }
    }
    if (logicalIndex >= static_cast<int>(m_labelWidths.size()))
        m_labelWidths.resize(logicalIndex + 1);
    m_labelWidths[logicalIndex] = c.labelWidth;
}

} // namespace corvint
