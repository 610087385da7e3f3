/*
 * Loads a table's column widths, order and hidden set from the settings into a header, then
 * follows the user's changes and writes them back. attach() comes first, since the other steps
 * need its header. A resize is clamped to the column's own bounds, kept in m_widths and starts a
 * timer that ends in saveLayout(); a move starts the same timer, while toggleColumn() writes the
 * hidden set at once. m_clamping marks the changes made here, so that the signal handlers ignore
 * them.
 */
#include "ui/table/GridLayoutStore.h"

#include "platform/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "ui/table/GridHeaderView.h"

#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvint {

namespace {

constexpr int kLayoutSaveDelayMs = 500;

// Accepts just the numeric types a stored width may come back as. A string such as "120" is
// refused, although QVariant would convert it.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

GridLayoutStore::GridLayoutStore(QString tableID, std::vector<GridColumn> columns, SettingsStore &settings,
                                 QObject *parent)
    : QObject(parent), m_tableID(std::move(tableID)), m_columns(std::move(columns)), m_settings(settings)
{
    // Gives m_widths one entry for each column from the start, because later code indexes it by
    // logical column without a check.
    m_widths.reserve(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        m_widths.push_back(clampedWidth(int(i), m_columns[i].width));
    // Widths and order are saved a moment after the last change.
    m_save = new QTimer(this);
    // Starting a running timer begins its delay again, so a drag that reports fifty resizes ends
    // in one write.
    m_save->setSingleShot(true);
    m_save->setInterval(kLayoutSaveDelayMs);
    connect(m_save, &QTimer::timeout, this, &GridLayoutStore::saveLayout);
}

void GridLayoutStore::attach(GridHeaderView &header, QWidget &area)
{
    m_header = &header;
    m_area = &area;
    // The hidden columns are read once; afterwards the header is the truth.
    const QStringList hidden = savedHiddenColumns();
    m_clamping = true;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const GridColumn &column = m_columns[i];
        GridHeaderView::Cell cell;
        cell.label = column.title;
        cell.align = column.alignment;
        m_header->setCell(int(i), cell);
        // The size is set while the section is still visible; hiding comes after it, and the
        // header then keeps that size for when the section is shown again.
        m_header->resizeSection(int(i), m_widths[i]);
        // The tree column is always shown, whatever the saved list says.
        m_header->setSectionHidden(int(i), i > 0 && column.canHide && hidden.contains(column.id));
    }
    readLayout();
    m_clamping = false;
    // Connected after the saved layout is applied, so that loading it does not count as a change
    // by the user.
    connect(&header, &QHeaderView::sectionResized, this, &GridLayoutStore::sectionResized);
    connect(&header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_clamping)
            m_save->start();
    });
}

// Rounds a width to whole pixels within the column's bounds. With bounds of 40 and 500, 12.6 gives
// 40 and 120.6 gives 121; infinity or NaN falls back to the declared width. The lower bound is cut
// to the maximum because std::clamp needs its bounds in order.
int GridLayoutStore::clampedWidth(int logical, double width) const
{
    const GridColumn &column = m_columns[std::size_t(logical)];
    const double maximum = logical == 0 ? GridColumn::treeMaxWidth : GridColumn::maxWidth;
    if (!std::isfinite(width))
        width = column.width;
    return int(std::lround(std::clamp(width, std::min(column.minWidth, maximum), maximum)));
}

// A saved empty list means that the user shows everything and is returned as it is; the columns'
// own defaults count only when nothing was saved.
QStringList GridLayoutStore::savedHiddenColumns() const
{
    const std::optional<QStringList> saved = m_settings.stringList(SettingsKeys::hiddenColumns(m_tableID));
    if (saved)
        return *saved;
    QStringList hidden;
    for (const GridColumn &column : m_columns) {
        if (column.hiddenByDefault)
            hidden.append(column.id);
    }
    return hidden;
}

void GridLayoutStore::sectionResized(int logical, int, int newSize)
{
    if (m_clamping || logical < 0 || logical >= int(m_columns.size()))
        return;
    // A hidden section has size 0, which must not replace the width kept for showing it again.
    if (m_header->isSectionHidden(logical))
        return;
    // The header knows one minimum and maximum for all sections; each column has its own.
    const int bounded = clampedWidth(logical, newSize);
    if (bounded != newSize) {
        // resizeSection() emits sectionResized before it returns; the flag stops that signal from
        // entering this handler a second time.
        m_clamping = true;
        m_header->resizeSection(logical, bounded);
        m_clamping = false;
    }
    m_widths[std::size_t(logical)] = bounded;
    // The refit waits for the event loop, so the header is done with this resize before another
    // section changes. Resizing the first column starts no refit, which would undo the user's
    // drag.
    if (logical != 0)
        QTimer::singleShot(0, this, &GridLayoutStore::fitFirstColumn);
    m_save->start();
}

void GridLayoutStore::fitFirstColumn()
{
    if (!m_header || !m_area || m_columns.empty())
        return;
    const int available = m_area->width();
    if (available <= 0)
        return;
    int others = 0;
    for (int i = 1; i < int(m_columns.size()); ++i) {
        if (!m_header->isSectionHidden(i))
            others += m_header->sectionSize(i);
    }
    // In an area 800 wide with 500 taken by the other visible columns, the first gets 300, if its
    // bounds allow. When the others need more than the area, the remainder is negative and the
    // clamp raises it to the minimum.
    const int width = clampedWidth(0, available - others);
    if (m_header->sectionSize(0) != width) {
        m_clamping = true;
        m_header->resizeSection(0, width);
        m_clamping = false;
        m_widths[0] = width;
    }
}

// Applies the saved list in its order and skips entries of a wrong type or with an unknown id. The
// first column keeps place 0. With columns A, B, C, D and a saved list D, C, moving D to place 1
// gives A, D, B, C, and moving C to place 2 gives A, D, C, B: unlisted columns end up behind the
// listed ones.
void GridLayoutStore::readLayout()
{
    const std::optional<QVariant> saved = m_settings.object(layoutKey());
    if (!saved || saved->typeId() != QMetaType::QVariantMap)
        return;
    const QVariant list = saved->toMap().value(QStringLiteral("columns"));
    if (list.typeId() != QMetaType::QVariantList)
        return;
    std::vector<bool> placed(m_columns.size(), false);
    placed[0] = true;
    int visual = 1;
    for (const QVariant &entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap fields = entry.toMap();
        const QVariant id = fields.value(QStringLiteral("id"));
        if (id.typeId() != QMetaType::QString)
            continue;
        const auto found = std::find_if(m_columns.begin(), m_columns.end(),
                                        [&](const GridColumn &column) { return column.id == id.toString(); });
        if (found == m_columns.end())
            continue;
        const int logical = int(found - m_columns.begin());
        const QVariant width = fields.value(QStringLiteral("width"));
        if (isNumber(width) && std::isfinite(width.toDouble())) {
            m_widths[std::size_t(logical)] = clampedWidth(logical, width.toDouble());
            m_header->resizeSection(logical, m_widths[std::size_t(logical)]);
        }
        // A repeated id may still change the width, but only its first entry sets the place; a
        // second move would use up a place and shift the columns after it.
        if (placed[std::size_t(logical)])
            continue;
        placed[std::size_t(logical)] = true;
        m_header->moveSection(m_header->visualIndex(logical), visual++);
    }
}

void GridLayoutStore::saveLayout()
{
    if (!m_header)
        return;
    QVariantList list;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical < 0 || logical >= int(m_columns.size()))
            continue;
        // The header reports 0 for a hidden section, so its width comes from m_widths instead.
        const int width =
            m_header->isSectionHidden(logical) ? m_widths[std::size_t(logical)] : m_header->sectionSize(logical);
        list.append(
            QVariantMap{{QStringLiteral("id"), m_columns[std::size_t(logical)].id}, {QStringLiteral("width"), width}});
    }
    m_settings.set(layoutKey(), QVariantMap{{QStringLiteral("columns"), list}});
}

QString GridLayoutStore::layoutKey() const
{
    return SettingsKeys::columnLayout(m_tableID);
}

void GridLayoutStore::fillColumnMenu(QMenu *menu) const
{
    menu->clear();
    for (std::size_t i = 1; i < m_columns.size(); ++i) {
        const GridColumn &column = m_columns[i];
        if (!column.canHide)
            continue;
        QAction *action = menu->addAction(column.title);
        action->setCheckable(true);
        action->setChecked(!m_header || !m_header->isSectionHidden(int(i)));
        // The item carries the column's id, which is what toggleColumn() takes.
        action->setData(column.id);
    }
}

void GridLayoutStore::toggleColumn(const QString &id)
{
    if (!m_header)
        return;
    const auto found =
        std::find_if(m_columns.begin(), m_columns.end(), [&](const GridColumn &column) { return column.id == id; });
    // The tree column and a column that cannot hide stay shown.
    if (found == m_columns.begin() || found == m_columns.end() || !found->canHide)
        return;
    const int logical = int(found - m_columns.begin());
    const bool hide = !m_header->isSectionHidden(logical);
    // Read before hiding, while the header still knows the size.
    if (hide)
        m_widths[std::size_t(logical)] = m_header->sectionSize(logical);
    // Hiding makes the header report a resize to 0. Without the flag, the handler could clamp that
    // to the column's minimum and store it over the width just kept.
    m_clamping = true;
    m_header->setSectionHidden(logical, hide);
    if (!hide)
        m_header->resizeSection(logical, m_widths[std::size_t(logical)]);
    m_clamping = false;
    fitFirstColumn();
    // The list is rebuilt from the header instead of edited, so it matches what is shown now.
    QStringList hidden;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int index = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(index))
            hidden.append(m_columns[std::size_t(index)].id);
    }
    m_settings.set(SettingsKeys::hiddenColumns(m_tableID), hidden);
}

} // namespace corvint
