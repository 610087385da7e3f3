/*
 * Builds the shell that detail panes share: a header, then a card whose column subclasses fill
 * with figures and charts. An app list gets a second card below when setTopApps() is called.
 * Widgets go into the outer column in call order, so setTopApps() called later always lands under
 * the first card.
 */
#include "ui/pages/performance/PerfPane.h"

#include "ui/kit/CardBackground.h"
#include "ui/kit/FlowRow.h"
#include "ui/pages/performance/PaneHeader.h"
#include "ui/pages/performance/TopApps.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace corvint {

PerfPane::PerfPane(AppModel &model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_header(new PaneHeader),
      m_card(new QVBoxLayout),
      m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    m_column->addWidget(m_header);
    auto *content = new QWidget;
    content->setLayout(m_card);
    m_card->setContentsMargins(18, 18, 18, 18);
    m_card->setSpacing(14);
    m_column->addWidget(card(content, 12));
}

FlowRow *PerfPane::addStatRow()
{
    auto *row = new FlowRow(26, 10);
    m_card->addLayout(row);
    return row;
}

void PerfPane::setTopApps(TopApps *topApps)
{
    m_topApps = topApps;
    auto *padded = new QWidget;
    auto *inner = new QVBoxLayout(padded);
    inner->setContentsMargins(18, 18, 18, 18);
    inner->addWidget(topApps);
    m_column->addWidget(card(padded, 12));
}

std::uint64_t PerfPane::wholeBytes(double value)
{
    // Written as a negated test so that NaN, for which each comparison is false, also gives 0;
    // casting NaN to an integer is undefined.
    if (!(value > 0))
        return 0;
    // 2^64 is the first double past the range.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    // The cast drops the fraction: 1536.7 gives 1536.
    return static_cast<std::uint64_t>(value);
}

} // namespace corvint
