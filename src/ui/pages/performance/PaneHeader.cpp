/*
 * Paints a pane's heading on one line, with the title at the left and a smaller subtitle against
 * the right edge. set() stores the texts and asks for layout and repaint only if one of them
 * changed, so panes can call it on every refresh. When space is short the subtitle is elided and
 * the title keeps its full width.
 */
#include "ui/pages/performance/PaneHeader.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvint {

namespace {

constexpr qreal kLeastGap = 12;

QFont titleFont()
{
    return uiFont(26, QFont::DemiBold);
}

QFont subtitleFont()
{
    return uiFont(14);
}

} // namespace

PaneHeader::PaneHeader(QWidget *parent) : QWidget(parent)
{
    Accessibility::setRole(this, QAccessible::Heading);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaneHeader::set(const QString &title, const QString &subtitle)
{
    if (title == m_title && subtitle == m_subtitle)
        return;
    m_title = title;
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

QSize PaneHeader::sizeHint() const
{
    const QFontMetricsF big(titleFont());
    const QFontMetricsF small(subtitleFont());
    const qreal width = big.horizontalAdvance(m_title) + kLeastGap + small.horizontalAdvance(m_subtitle);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(big.height()))};
}

// Leaves the subtitle out, since painting can elide it down to nothing, but keeps room for the
// whole title.
QSize PaneHeader::minimumSizeHint() const
{
    const QFontMetricsF big(titleFont());
    return {static_cast<int>(std::ceil(big.horizontalAdvance(m_title) + kLeastGap)),
            static_cast<int>(std::ceil(big.height()))};
}

void PaneHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetricsF big(titleFont());
    // Both texts sit on the title's baseline, so the smaller one lines up with it at the foot of
    // the letters.
    const qreal baseline = big.ascent();
    painter.setFont(titleFont());
    painter.setPen(DynamicColor::label().resolve(this));
    painter.drawText(QPointF(0, baseline), m_title);

    const QFontMetricsF small(subtitleFont());
    // In a width of 400, a title of 150 leaves 400 - 150 - 12 = 238. Below the minimum width this
    // can go negative, hence the max() in the next step.
    const qreal room = width() - big.horizontalAdvance(m_title) - kLeastGap;
    const QString subtitle = small.elidedText(m_subtitle, Qt::ElideRight, std::max(room, 0.0));
    painter.setFont(subtitleFont());
    painter.setPen(DynamicColor::secondaryLabel().resolve(this));
    // Measured after eliding, so a shortened subtitle still ends at the right edge.
    painter.drawText(QPointF(width() - small.horizontalAdvance(subtitle), baseline), subtitle);
}

} // namespace corvint
