/*
 * Stacks a header row, a chart and a detail line in the content layout that Tile provides. After
 * construction, set() refreshes the texts and the figure's colour but doesn't touch the chart,
 * which is reached through chart().
 */
#include "ui/tray/SmallTile.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/DS.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/LiveChartView.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvint {

SmallTile::SmallTile(const QString &title, QWidget *parent)
    : Tile(4, parent),
      m_title(new FitLabel(title, uiFont(12, QFont::DemiBold), DynamicColor::secondaryLabel(), this)),
      m_value(new FitLabel({}, withMonospacedDigits(uiFont(14, QFont::DemiBold)), DynamicColor::label(), this)),
      m_detail(new FitLabel({}, withMonospacedDigits(uiFont(10.5)), DynamicColor::secondaryLabel(), this)),
      m_chart(new LiveChartView(this))
{
    Accessibility::setRole(this, QAccessible::Grouping);
    setAccessibleName(title);
    m_title->setMinimumScale(1);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_detail->setMinimumScale(1);
    // The fixed height keeps the chart from taking up spare vertical space.
    m_chart->setFixedHeight(28);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(m_title);
    // The stretch hands the row's spare width to the figure, whose right alignment then puts it
    // against the tile's edge.
    header->addWidget(m_value, 1);
    content()->addLayout(header);
    content()->addWidget(m_chart);
    content()->addWidget(m_detail);
}

void SmallTile::set(const QString &value, const QString &detail, bool alert)
{
    m_value->setText(value);
    // Set on every call, so the first call without an alert restores the normal colour.
    m_value->setColor(alert ? DS::critical() : DynamicColor::label());
    m_detail->setText(detail);
}

} // namespace corvint
