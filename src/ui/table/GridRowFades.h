#pragma once

#include "core/Clock.h"
#include "ui/table/GridNode.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <unordered_map>
#include <vector>

class QTimer;

namespace corvint {

class GridOutlineView;

// Rows an update inserts fade in over a fifth of a second; only the fading rows on screen are repainted meanwhile,
// and only while one of them has been drawn part-way through its fade: rows that come in off screen, as most do on a
// busy machine, wake nothing.
class GridRowFades final : public QObject {
    Q_OBJECT
public:
    explicit GridRowFades(const Clock &clock, QObject *parent = nullptr);

    // Tests and benchmarks switch the fades off.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The view the rows fade in; none while the table has no views.
    void setView(GridOutlineView *outline);
    // After an update: its inserted rows begin to fade in, and the rows not `kept` in the tree are forgotten.
    void start(const std::vector<const GridNode *> &inserted, const std::function<bool(const GridNode *)> &kept);
    // The opacity a row is drawn with at the moment. Asked while drawing: a row drawn part-way through its fade is
    // repainted until it is opaque.
    double opacity(const GridNode *node) const;
    // Whether the repaints of fading rows run.
    bool isTicking() const;

private:
    void tick();

    const Clock &m_clock;
    bool m_enabled = true;
    QPointer<GridOutlineView> m_outline;
    QTimer *m_timer = nullptr;
    std::unordered_map<const GridNode *, MonoTime> m_start;
};

} // namespace corvint
