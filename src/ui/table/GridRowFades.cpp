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
// Thirty frames a second. Each frame repaints the fading rows whole and puts them on the display, and on a machine
// running a build rows come in at every tick: at sixty the fades were half the window's work there. An opacity that
// changes in six steps over a fifth of a second still reads as a fade; nothing on screen moves.
constexpr std::chrono::milliseconds kFrame{33};

} // namespace

GridRowFades::GridRowFades(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrame);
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
    // Fades that ended while nothing ticked were never drawn part-way, or were drawn opaque since: nothing is due.
    const bool ticking = m_timer->isActive();
    std::erase_if(m_start,
                  [&](const auto &entry) { return !kept(entry.first) || (!ticking && now - entry.second >= kFade); });
    PeakCapacity::fitTable(m_start);
}

double GridRowFades::opacity(const GridNode *node) const
{
    if (m_start.empty())
        return 1;
    const auto found = m_start.find(node);
    if (found == m_start.end())
        return 1;
    const double elapsed = std::chrono::duration<double>(m_clock.monotonic() - found->second).count();
    const double opacity = std::clamp(elapsed / std::chrono::duration<double>(kFade).count(), 0.0, 1.0);
    // The row is being drawn faded: it must be drawn again until it is opaque. The timer is the only state this
    // changes, and starting it from a paint event is safe.
    if (opacity < 1 && !m_timer->isActive())
        m_timer->start();
    return opacity;
}

bool GridRowFades::isTicking() const
{
    return m_timer->isActive();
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
    // With no fading row on screen none is drawn faded: the timer starts again when one is (scrolled into view).
    if (!dirty.isEmpty())
        m_outline->viewport()->update(dirty);
    else
        m_timer->stop();
    if (m_start.empty())
        m_timer->stop();
}

} // namespace corvint
