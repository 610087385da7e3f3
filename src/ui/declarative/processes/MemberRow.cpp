/*
 * Paints one process as a line of text that switches between two layouts. Hover is the switch:
 * setHover() shows or hides the End button and repaints, and paintEvent() then draws either the
 * figures or a longer title beside the button. setProcess() replaces the sample in place, so a row
 * can be reused for fresh figures or another process.
 */
#include "ui/declarative/processes/MemberRow.h"

#include "core/DisplayNames.h"
#include "core/Format.h"
#include "model/AppModel.h"
#include "ui/kit/DS.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace corvint {

namespace {

constexpr int kPadding = 6;
constexpr int kSpacing = 8;
constexpr int kCpuWidth = 46;
constexpr int kMemoryWidth = 66;

QFont figureFont()
{
    return withMonospacedDigits(uiFont(11.5));
}

} // namespace

MemberRow::MemberRow(const ProcSample &process, AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_end(new QPushButton(QStringLiteral("End"), this))
{
    setAttribute(Qt::WA_Hover);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_end->setFont(uiFont(11));
    m_end->hide();
    // Reads the members at the time of the click, so the request names the process set last, not
    // the one the row was built with.
    connect(m_end, &QPushButton::clicked, this,
            [this] { m_model.endProcesses({m_process}, m_title, false, std::nullopt); });
    setProcess(process);
}

void MemberRow::setProcess(const ProcSample &process)
{
    m_process = process;
    m_title = DisplayNames::title(process);
    setToolTip(QStringLiteral("PID %1").arg(process.pid));
    update();
}

QSize MemberRow::sizeHint() const
{
    return {200, rowHeight};
}

void MemberRow::setHover(bool hover)
{
    if (m_hover == hover)
        return;
    m_hover = hover;
    // The button is a child of the row, so moving the pointer onto it does not count as leaving,
    // and it stays visible to be clicked.
    m_end->setVisible(hover);
    update();
}

QColor MemberRow::cpuColor() const
{
    // The comparison is strict: 0.0004 is drawn in the tertiary colour, 0.0005 already in the
    // secondary one.
    return (m_process.cpu < 0.0005 ? DynamicColor::tertiaryLabel() : DynamicColor::secondaryLabel()).resolve(this);
}

void MemberRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHover(true);
}

void MemberRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHover(false);
}

void MemberRow::resizeEvent(QResizeEvent *)
{
    // The cap leaves 2 free above and below in a row of 26: a hint of 50 by 30 becomes 50 by 22,
    // placed at y 2.
    const QSize size = m_end->sizeHint().boundedTo(QSize(80, rowHeight - 4));
    m_end->setGeometry(width() - kPadding - size.width(), (height() - size.height()) / 2, size.width(), size.height());
}

void MemberRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, DS::hover().resolve(this));
    }
    // The title gets what the right side leaves. At width 300 the figures take 46 + 66 = 112, so
    // the title has 300 - 12 - 112 - 8 = 168; beside a button 50 wide it has 230.
    const int figures = m_hover ? m_end->width() : kCpuWidth + kMemoryWidth;
    const int titleWidth = std::max(0, width() - 2 * kPadding - figures - kSpacing);
    const QFont titleFont = uiFont(12);
    p.setFont(titleFont);
    p.setPen(DynamicColor::label().resolve(this));
    p.drawText(QRect(kPadding, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(titleFont).elidedText(m_title, Qt::ElideMiddle, titleWidth));
    if (m_hover)
        return;
    p.setFont(figureFont());
    const int right = width() - kPadding;
    p.setPen(cpuColor());
    // Both columns are measured from the right edge so that they line up between rows: at width
    // 300 the processor share spans 182 to 228 and the memory 228 to 294.
    p.drawText(QRect(right - kMemoryWidth - kCpuWidth, 0, kCpuWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
               Format::percent(m_process.cpu));
    p.setPen(DynamicColor::secondaryLabel().resolve(this));
    p.drawText(QRect(right - kMemoryWidth, 0, kMemoryWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
               Format::bytes(m_process.memory));
}

} // namespace corvint
