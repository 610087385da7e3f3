/*
 * Shows two short figures side by side, each in a small box with its arrow. The constructor builds
 * both boxes through one helper, and setFigures() later changes just their texts and tooltips.
 */
#include "ui/declarative/processes/InOut.h"

#include "ui/kit/FitLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/UiFont.h"

#include <QHBoxLayout>

namespace corvint {

namespace {

// Returns the box and hands its label back through `text`, so the caller can keep both; the box is
// the label's parent and owns it.
QWidget *group(const QString &symbol, FitLabel *&text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(new SymbolView(symbol, 8.5, QFont::Normal, DynamicColor::secondaryLabel(), box), 0,
                   Qt::AlignVCenter);
    text = new FitLabel(QString(), withMonospacedDigits(uiFont(11)), DynamicColor::secondaryLabel(), box);
    text->setMinimumScale(0.85);
    row->addWidget(text, 0, Qt::AlignVCenter);
    return box;
}

} // namespace

InOut::InOut(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    m_downGroup = group(QStringLiteral("arrow.down"), m_down, this);
    m_upGroup = group(QStringLiteral("arrow.up"), m_up, this);
    row->addWidget(m_downGroup);
    row->addWidget(m_upGroup);
    // Takes up the spare width, which keeps both groups together at the left.
    row->addStretch(1);
}

void InOut::setFigures(const Figures &figures)
{
    // Equal figures are skipped once the first label has text. While it is empty, the labels and
    // tooltips are written even if nothing differs.
    if (figures == m_figures && !m_down->text().isEmpty())
        return;
    m_figures = figures;
    m_down->setText(figures.down);
    m_up->setText(figures.up);
    m_downGroup->setToolTip(figures.downHelp.toHtmlEscaped());
    m_upGroup->setToolTip(figures.upHelp.toHtmlEscaped());
}

} // namespace corvint
