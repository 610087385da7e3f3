/*
 * Paints a table row by hand instead of building it from child widgets. set() stores the group and
 * its cells and asks for a repaint when the title or a cell differs. paintEvent() places the cells
 * from the trailing edge and leaves the title the space between them and the icon. Enter and leave
 * events switch the hover background.
 */
#include "ui/declarative/history/HistoryRow.h"

#include "model/AppModel.h"
#include "ui/kit/DS.h"
#include "ui/kit/Meter.h"
#include "ui/kit/UiFont.h"
#include "ui/shared/ProcessIcon.h"
#include "ui/shared/ProcessMenu.h"
#include "ui/shared/ProcessTexts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace corvint {

namespace {

constexpr qreal kPadding = 10;
constexpr qreal kIcon = 20;
constexpr qreal kIconGap = 9;
constexpr qreal kTitleGap = 6;
constexpr qreal kMeterWidth = 44;
constexpr qreal kMeterHeight = 2.5;
constexpr qreal kCellGap = 4;
constexpr qreal kCellInset = 3;

} // namespace

HistoryRow::HistoryRow(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void HistoryRow::set(const ProcessGroup &group, std::vector<Cell> cells)
{
    // The empty symbol covers a row not yet filled, so the first call looks up an icon whatever
    // the id.
    if (group.id != m_group.id || m_symbol.isEmpty()) {
        m_icon = ProcessIcon::forGroup(group);
        m_symbol = ProcessTexts::symbol(group.leader);
    }
    // Compared before the assignments below, which overwrite the old title and move the new cells
    // away.
    const bool same = group.title == m_group.title && cells == m_cells;
    m_group = group;
    m_cells = std::move(cells);
    if (!same)
        update();
}

double HistoryRow::barFraction(const Cell &cell)
{
    // 0.02 gives no bar, while 0.03 is drawn as it is.
    return cell.fraction < 0.03 ? 0 : cell.fraction;
}

QColor HistoryRow::textColor(const Cell &cell) const
{
    return (cell.since ? DynamicColor::secondaryLabel() : DynamicColor::label()).resolve(this);
}

void HistoryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_hover) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, 7, 7);
        p.fillPath(shape, DS::hover().resolve(this));
    }

    qreal cellsWidth = 0;
    for (const Cell &cell : m_cells)
        cellsWidth += cell.width;
    // A row 800 wide with cells of 516 in all starts them at 800 - 10 - 516 = 274. The title
    // starts at 10 + 20 + 9 = 39 and gets 274 - 6 - 39 = 229.
    qreal x = bounds.width() - kPadding - cellsWidth;

    const QRectF iconRect(kPadding, (bounds.height() - kIcon) / 2, kIcon, kIcon);
    paintProcessIcon(p, iconRect, m_icon.value_or(QPixmap()), m_symbol, this);
    const qreal titleLeft = iconRect.right() + kIconGap;
    // Held at zero when the cells leave no room in a narrow row.
    const qreal titleWidth = std::max<qreal>(0, x - kTitleGap - titleLeft);
    const QFont titleFont = uiFont(13);
    p.setFont(titleFont);
    p.setPen(DynamicColor::label().resolve(this));
    const QString title =
        QFontMetricsF(titleFont).elidedText(m_group.title, Qt::ElideRight, titleWidth, Qt::TextSingleLine);
    p.drawText(QRectF(titleLeft, 0, titleWidth, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, title);

    const QFont figure = DS::figure();
    const QFontMetricsF metrics(figure);
    p.setFont(figure);
    const QColor tint = DynamicColor::accent().resolve(this);
    for (const Cell &cell : m_cells) {
        const QRectF column(x, 0, cell.width, bounds.height());
        x += cell.width;
        p.setPen(textColor(cell));
        if (cell.since) {
            p.drawText(column, Qt::AlignVCenter | Qt::AlignRight, cell.text);
            // Without a bar the text is centred on the full height, so the stacking below doesn't
            // apply.
            continue;
        }
        const qreal stack = metrics.height() + kCellGap + kMeterHeight;
        // Text and bar are centred as one block, moved down by half the inset. In a row 38 high
        // with a font 15 high, the stack is 21.5 and the top (38 - 21.5 + 3) / 2 = 9.75, which
        // puts the bar at 28.75.
        const qreal top = (bounds.height() - stack + kCellInset) / 2;
        p.drawText(QRectF(column.left(), top, column.width(), metrics.height()), Qt::AlignVCenter | Qt::AlignRight,
                   cell.text);
        const QRectF meter(column.right() - kMeterWidth, top + metrics.height() + kCellGap, kMeterWidth, kMeterHeight);
        paintMeter(p, meter, barFraction(cell), tint, this);
    }
}

void HistoryRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover = true;
    update();
}

void HistoryRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hover = false;
    update();
}

void HistoryRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = ProcessMenu{m_group, &m_model}.build();
    // popup() returns at once, so the menu has to outlive this function and deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace corvint
