#include "ui/StartupSection.h"

#include "ui/CardBackground.h"
#include "ui/DS.h"
#include "ui/StartupRow.h"
#include "ui/ToneLabel.h"
#include "ui/UiFont.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace corvint {

namespace {

// Half a point of hairline, inset from the leading edge to start under the rows' names.
class Separator : public QWidget {
public:
    explicit Separator(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(56, 0, width() - 56, 0.5), DS::hairline().resolve(this));
    }
};

} // namespace

StartupSection::StartupSection(const QString &title, const QString &note, AppModel &model, bool leftovers,
                               const StartupOpeners &openers, QWidget *parent)
    : QWidget(parent), m_model(model), m_leftovers(leftovers), m_openers(openers)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *heading = new QVBoxLayout;
    heading->setContentsMargins(16, 12, 16, 6);
    heading->setSpacing(2);
    m_title = new ToneLabel(title, uiFont(13, QFont::DemiBold), DynamicColor::label(), content);
    m_note = new ToneLabel(note, uiFont(11.5), DynamicColor::secondaryLabel(), content);
    m_note->setWordWrap(true);
    heading->addWidget(m_title);
    heading->addWidget(m_note);
    column->addLayout(heading);

    m_rowsBox = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(6, 0, 6, 6);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_rowsBox);
    outer->addWidget(card(content, 12));
}

void StartupSection::setBundles(const std::vector<StartupGroup> &bundles)
{
    std::unordered_map<QString, StartupRow *> shown;
    shown.reserve(m_rows.size());
    for (StartupRow *row : m_rows)
        shown.emplace(row->group().id, row);

    std::vector<StartupRow *> rows;
    rows.reserve(bundles.size());
    bool sameOrder = bundles.size() == m_rows.size();
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const StartupGroup &group = bundles[i];
        StartupRow *row = nullptr;
        if (const auto found = shown.find(group.id); found != shown.end()) {
            row = found->second;
            shown.erase(found);
            row->setGroup(group);
        } else if (const auto kept = m_hidden.find(group.id); kept != m_hidden.end()) {
            // Back in the list: a new row as far as anyone can tell, closed and without hover.
            row = kept->second;
            m_hidden.erase(kept);
            row->resetState();
            row->setGroup(group);
        } else {
            row = new StartupRow(group, m_model, m_leftovers, m_openers, this);
        }
        sameOrder = sameOrder && m_rows[i] == row;
        rows.push_back(row);
    }
    if (sameOrder && shown.empty()) {
        m_rows = std::move(rows);
        return;
    }
    // Rows shown and hidden with their box out of sight are laid out once, when the box shows again, rather than
    // one by one.
    const bool boxShown = !m_rowsBox->isHidden();
    m_rowsBox->hide();
    // Rows that left the list are kept out of sight until the list is read again, so a search that narrows and
    // widens again doesn't make them afresh on every keystroke.
    for (auto &[id, gone] : shown) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        m_hidden.emplace(id, gone);
    }
    m_rows = std::move(rows);
    if (!sameOrder)
        relayout();
    m_rowsBox->setVisible(boxShown);
}

void StartupSection::relayout()
{
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    const std::size_t separators = m_rows.empty() ? 0 : m_rows.size() - 1;
    while (m_separators.size() < separators)
        m_separators.push_back(new Separator(this));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rowsLayout->addWidget(m_rows[i]);
        m_rows[i]->show();
        if (i < separators) {
            m_rowsLayout->addWidget(m_separators[i]);
            m_separators[i]->show();
        }
    }
    for (std::size_t i = separators; i < m_separators.size(); ++i)
        m_separators[i]->hide();
}

void StartupSection::dropHiddenRows()
{
    for (auto &[id, gone] : m_hidden) {
        // Later: the row may be the one whose action led here.
        gone->deleteLater();
    }
    m_hidden.clear();
}

void StartupSection::refresh()
{
    for (StartupRow *row : m_rows)
        row->refresh();
}

void StartupSection::refreshUsage()
{
    for (StartupRow *row : m_rows)
        row->refreshUsage();
}

StartupRow *StartupSection::row(const QString &groupId) const
{
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [&](StartupRow *row) { return row->group().id == groupId; });
    return found == m_rows.end() ? nullptr : *found;
}

int StartupSection::separatorCount() const
{
    return int(std::count_if(m_separators.begin(), m_separators.end(), [](QWidget *s) { return !s->isHidden(); }));
}

} // namespace corvint
