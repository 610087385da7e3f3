#include "ui/pages/performance/TopApps.h"

#include "model/AppModel.h"
#include "model/RankTop.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/FitLabel.h"
#include "ui/kit/UiFont.h"
#include "ui/pages/performance/TopAppRow.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvint {

TopApps::TopApps(AppModel &model, const QString &title, GroupFigure metric, Formatter format, double scale, int count,
                 QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_metric(metric),
      m_format(std::move(format)),
      m_scale(scale),
      m_count(count),
      m_title(new FitLabel(title, uiFont(11, QFont::Medium), DynamicColor::secondaryLabel(), this)),
      m_nothing(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout)
{
    Accessibility::setRole(this, QAccessible::List);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_title);

    m_nothing->setFixedHeight(30);
    auto *nothingRow = new QHBoxLayout(m_nothing);
    nothingRow->setContentsMargins(0, 0, 0, 0);
    nothingRow->addWidget(
        new FitLabel(QStringLiteral("Nothing right now."), uiFont(12), DynamicColor::tertiaryLabel(), m_nothing));
    column->addWidget(m_nothing);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    column->addLayout(m_rowsLayout);
}

void TopApps::refresh()
{
    const std::shared_ptr<const std::vector<RankedGroup>> ranked = m_model.top(m_metric, m_count);
    std::map<QString, TopAppRow *> kept;
    for (TopAppRow *row : m_rows)
        kept.emplace(row->group().id, row);

    std::vector<TopAppRow *> next;
    next.reserve(ranked->size());
    for (const RankedGroup &r : *ranked) {
        TopAppRow *row = nullptr;
        if (auto it = kept.find(r.group.id); it != kept.end()) {
            row = it->second;
            kept.erase(it);
        } else if (!m_spare.empty()) {
            row = m_spare.back();
            m_spare.pop_back();
        } else {
            row = new TopAppRow(m_model, this);
        }
        row->set(std::shared_ptr<const ProcessGroup>(ranked, &r.group), m_format(r.metric), r.metric / m_scale);
        next.push_back(row);
    }
    // Rows that leave are kept for later rather than deleted: one may be running its button's action, whose
    // confirmation can bring ticks in before it returns.
    for (auto &[id, row] : kept) {
        row->hide();
        row->setHover(false);
        row->release();
        m_rowsLayout->removeWidget(row);
        m_spare.push_back(row);
    }

    const bool moved = next != m_rows;
    if (moved) {
        // Only a row out of its place moves: every move has the list laid out again.
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (m_rowsLayout->indexOf(next[i]) != static_cast<int>(i)) {
                m_rowsLayout->removeWidget(next[i]);
                m_rowsLayout->insertWidget(static_cast<int>(i), next[i]);
            }
            next[i]->show();
        }
    }
    m_rows = std::move(next);
    m_nothing->setVisible(m_rows.empty());
    if (moved) {
        layout()->activate();
        // Where the pointer is costs a round trip to the display server, asked only when it is over the list: a busy
        // machine reorders the list at most ticks.
        const std::optional<QPoint> pointer = underMouse() ? std::optional(QCursor::pos()) : std::nullopt;
        for (TopAppRow *row : m_rows)
            row->recheckHover(pointer);
    }
}

std::vector<TopAppRow *> TopApps::rows() const
{
    return m_rows;
}

bool TopApps::showsNothing() const
{
    return !m_nothing->isHidden();
}

QString TopApps::title() const
{
    return m_title->text();
}

} // namespace corvint
