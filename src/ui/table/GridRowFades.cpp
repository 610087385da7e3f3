#include "ui/table/GridRowFades.h"

#include "proc/PeakCapacity.h"
#include "ui/table/GridItemModel.h"
#include "ui/table/GridOutlineView.h"

#include <QRegion>
#include <QTimer>

#include <algorithm>

namespace corvint {

namespace {

constexpr std::chrono::milliseconds kFade{200};

} // namespace

GridRowFades::GridRowFades(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &GridRowFades::tick);
}

void GridRowFades::setView(GridOutlineView *outline)
{
    m_outline = outline;
}

void GridRowFades::start(const std::vector<const GridNode *> &inserted,
                         const std::function<bool(const GridNode *)> &kept)
{
    // Only nodes of the new tree stay: the others are released once the update ends.
    const MonoTime now = m_clock.monotonic();
    if (m_enabled) {
        for (const GridNode *n : inserted)
            m_start[n] = now;
    }
    std::erase_if(m_start, [&](const auto &entry) { return !kept(entry.first); });
    if (!m_start.empty() && !m_timer->isActive())
        m_timer->start();
}

double GridRowFades::opacity(const GridNode *node) const
{
    if (m_start.empty())
        return 1;
    const auto found = m_start.find(node);
    if (found == m_start.end())
        return 1;
    const double elapsed = std::chrono::duration<double>(m_clock.monotonic() - found->second).count();
    return std::clamp(elapsed / std::chrono::duration<double>(kFade).count(), 0.0, 1.0);
}

void GridRowFades::tick()
{
    // Repaints only the fading rows that are on screen; a row that ends its fade is painted once more, opaque.
    if (!m_outline) {
        m_start.clear();
        m_timer->stop();
        return;
    }
    // The rows on screen are looked up among the fading ones, not the other way round: after a burst of processes
    // tens of thousands fade at once, and placing a row the view doesn't show costs a walk over the rows above it.
    const MonoTime now = m_clock.monotonic();
    const QRect viewport = m_outline->viewport()->rect();
    QRegion dirty;
    for (QModelIndex index = m_outline->topRow(); index.isValid(); index = m_outline->indexBelow(index)) {
        QRect row = m_outline->visualRect(index);
        if (row.top() >= viewport.height())
            break;
        if (m_start.contains(GridItemModel::node(index))) {
            row.setLeft(0);
            row.setRight(viewport.right());
            dirty += row;
        }
    }
    std::erase_if(m_start, [&](const auto &entry) { return now - entry.second >= kFade; });
    PeakCapacity::fitTable(m_start);
    if (!dirty.isEmpty())
        m_outline->viewport()->update(dirty);
    if (m_start.empty())
        m_timer->stop();
}

} // namespace corvint
