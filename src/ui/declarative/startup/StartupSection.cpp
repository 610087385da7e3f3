#include "ui/declarative/startup/StartupSection.h"

#include "ui/declarative/startup/StartupRow.h"
#include "ui/kit/CardBackground.h"
#include "ui/kit/DS.h"
#include "ui/kit/FoldAnimation.h"
#include "ui/kit/ToneLabel.h"
#include "ui/kit/UiFont.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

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

// The column's margins around the rows.
constexpr int kInset = 6;

// A row's height as it stands: the whole of it, or the part a fold lets through.
int heightOf(const QWidget *row)
{
    return std::min(row->sizeHint().height(), row->maximumHeight());
}

} // namespace

// Holds the rows at the places the section works out; tells it when its size or a row's height changed.
class StartupSection::RowsBox : public QWidget {
public:
    RowsBox(StartupSection *section, QWidget *parent) : QWidget(parent), m_section(section) {}

protected:
    bool event(QEvent *event) override
    {
        // A row that opened, closed or changed its contents asks its parent for a new layout.
        if (event->type() == QEvent::LayoutRequest)
            m_section->place();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_section->place();
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_section->place();
    }

private:
    StartupSection *m_section;
};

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

    m_rowsBox = new RowsBox(this, content);
    m_rowsBox->setFixedHeight(kInset);
    column->addWidget(m_rowsBox);
    outer->addWidget(card(content, 12));
}

void StartupSection::setScrollArea(QAbstractScrollArea *area)
{
    if (m_area) {
        m_area->verticalScrollBar()->disconnect(this);
        m_area->viewport()->removeEventFilter(this);
    }
    m_area = area;
    if (area) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &StartupSection::place);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &StartupSection::place);
        area->viewport()->installEventFilter(this);
    }
    place();
}

void StartupSection::setBundles(const std::vector<StartupGroup> &bundles, bool animated)
{
    const bool sameIds = std::equal(bundles.begin(), bundles.end(), m_groups.begin(), m_groups.end(),
                                    [](const StartupGroup &a, const StartupGroup &b) { return a.id == b.id; });
    std::unordered_set<QString> before;
    {
        // Rows are made, moved and let go here; where they stand is worked out once, at the end.
        const QScopedValueRollback placing(m_placing, true);
        if (!sameIds)
            finishFolds();
        animated = animated && !sameIds && isVisible();

        std::unordered_map<QString, StartupRow *> made;
        made.reserve(bundles.size());
        for (const StartupGroup &group : bundles) {
            if (const auto found = m_made.find(group.id); found != m_made.end()) {
                StartupRow *row = found->second;
                m_made.erase(found);
                row->setGroup(group);
                made.emplace(group.id, row);
            }
        }
        // Each group that went folds out after the nearest group before it that stays.
        std::unordered_map<QString, QString> anchors;
        if (animated) {
            QString after;
            for (const StartupGroup &group : m_groups) {
                before.insert(group.id);
                if (made.count(group.id))
                    after = group.id;
                else
                    anchors.emplace(group.id, after);
            }
        }
        for (auto &[id, gone] : m_made) {
            if (animated && !gone->isHidden()) {
                m_leaving.push_back({gone, anchors[id]});
                gone->fold().setShown(false, true);
            } else {
                // Rows that left the list are kept out of sight until the list is read again, so a search that
                // narrows and widens again doesn't make them afresh on every keystroke.
                gone->hide();
                m_hidden.emplace(id, gone);
            }
        }
        m_made = std::move(made);
        m_groups = bundles;
    }
    place();
    if (!animated)
        return;
    // The rows of groups that came grow in where they can be seen; the others are made in place when scrolled to.
    for (StartupRow *row : m_rows) {
        if (!before.count(row->group().id) && !row->isHidden())
            row->fold().enter();
    }
}

void StartupSection::finishFolds()
{
    const QScopedValueRollback placing(m_placing, true);
    const std::vector<Leaving> leaving = std::move(m_leaving);
    m_leaving.clear();
    for (const Leaving &gone : leaving) {
        gone.row->fold().finish();
        gone.row->deleteLater();
    }
    for (auto &[id, row] : m_made)
        row->fold().finish();
}

void StartupSection::foldedOut(StartupRow *row)
{
    const auto found =
        std::find_if(m_leaving.begin(), m_leaving.end(), [row](const Leaving &gone) { return gone.row == row; });
    if (found == m_leaving.end() || row->fold().isShown())
        return;
    m_leaving.erase(found);
    // Later: the row may be the one whose action led here.
    row->deleteLater();
    place();
}

std::vector<StartupRow *> StartupSection::leavingRows() const
{
    std::vector<StartupRow *> rows;
    for (const Leaving &gone : m_leaving)
        rows.push_back(gone.row);
    return rows;
}

bool StartupSection::isAnimating() const
{
    return !m_leaving.empty() ||
           std::any_of(m_made.begin(), m_made.end(), [](const auto &made) { return made.second->fold().isRunning(); });
}

StartupRow *StartupSection::make(const StartupGroup &group)
{
    StartupRow *row = nullptr;
    if (const auto kept = m_hidden.find(group.id); kept != m_hidden.end()) {
        // Back in the list: a new row as far as anyone can tell, closed and without hover.
        row = kept->second;
        m_hidden.erase(kept);
        row->resetState();
        row->setGroup(group);
    } else {
        row = new StartupRow(group, m_model, m_leftovers, m_openers, m_rowsBox);
        connect(&row->fold(), &FoldAnimation::stepped, this, &StartupSection::place);
        connect(&row->fold(), &FoldAnimation::finished, this, [this, row] { foldedOut(row); });
    }
    if (!m_measured && !row->isOpen()) {
        m_closedHeight = std::max(row->sizeHint().height(), 1);
        m_measured = true;
    }
    return row;
}

std::pair<int, int> StartupSection::inView() const
{
    constexpr std::pair<int, int> everything{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    if (!m_area)
        return everything;
    QWidget *viewport = m_area->viewport();
    if (!viewport->isAncestorOf(m_rowsBox))
        return everything;
    // A little beyond the edges, so a small scroll finds its rows already there.
    const int margin = 2 * m_closedHeight;
    const int top = m_rowsBox->mapFrom(viewport, QPoint(0, 0)).y();
    return {top - margin, top + viewport->height() + margin};
}

void StartupSection::place()
{
    if (m_placing)
        return;
    const QScopedValueRollback placing(m_placing, true);
    const auto [top, bottom] = inView();
    const int width = std::max(m_rowsBox->width() - 2 * kInset, 0);
    std::vector<StartupRow *> rows;
    rows.reserve(std::min(m_groups.size(), m_made.size() + 32));
    std::size_t separators = 0;
    std::size_t placed = 0;
    int y = 0;
    // A hairline above every row but the first.
    auto gap = [&] {
        if (placed++ == 0)
            return;
        if (y + 1 > top && y < bottom) {
            if (separators == m_separators.size())
                m_separators.push_back(new Separator(m_rowsBox));
            QWidget *rule = m_separators[separators++];
            rule->setGeometry(kInset, y, width, 1);
            rule->show();
        }
        y += 1;
    };
    auto put = [&](StartupRow *row, int height, bool shown) {
        if (shown) {
            row->setGeometry(kInset, y, width, height);
            row->show();
        } else {
            row->hide();
        }
    };
    auto putLeaving = [&](const QString &after) {
        for (const Leaving &gone : m_leaving) {
            if (!gone.row->fold().isRunning()) {
                // Folded away: gone as soon as the fold says so.
                gone.row->hide();
                continue;
            }
            if (gone.after != after)
                continue;
            gap();
            const int height = heightOf(gone.row);
            put(gone.row, height, y < bottom && y + height > top);
            y += height;
        }
    };
    if (!m_leaving.empty())
        putLeaving(QString());
    for (const StartupGroup &group : m_groups) {
        gap();
        const auto found = m_made.find(group.id);
        StartupRow *row = found == m_made.end() ? nullptr : found->second;
        int height = row ? heightOf(row) : m_closedHeight;
        const bool shown = y < bottom && y + height > top;
        if (shown && !row) {
            row = make(group);
            m_made.emplace(group.id, row);
            height = heightOf(row);
        }
        if (row) {
            rows.push_back(row);
            put(row, height, shown);
        }
        y += height;
        if (!m_leaving.empty())
            putLeaving(group.id);
    }
    for (std::size_t i = separators; i < m_separators.size(); ++i)
        m_separators[i]->hide();
    m_rows = std::move(rows);
    m_rowsBox->setFixedHeight(y + kInset);
}

void StartupSection::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Moved within the page: other rows may have come into view.
    place();
}

bool StartupSection::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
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
    for (auto &[id, row] : m_made)
        row->refresh();
}

void StartupSection::refreshUsage()
{
    for (auto &[id, row] : m_made)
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
