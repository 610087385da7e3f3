#pragma once

#include "core/Snapshot.h"
#include "model/Histories.h"
#include "ui/pages/performance/PerfPane.h"
#include "ui/pages/performance/PerfResource.h"
#include "ui/pages/performance/PerfTile.h"

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace corvint {

class AppModel;
class CpuPane;
class DiskPane;
class GpuPane;
class MemoryPane;
class NetworkPane;

// The Performance page's view: a column of resource tiles and, beside it, the selected resource's pane. Widgets
// are kept and refreshed in place; panes are made when first selected, and only the shown one refreshes.
class PerformanceTaskView : public QWidget {
    Q_OBJECT

public:
    explicit PerformanceTaskView(AppModel &model, QWidget *parent = nullptr);
    ~PerformanceTaskView() override;

    // The tiles in column order, from the model's figures.
    static std::vector<PerfTile::Content> tiles(const Snapshot &snapshot, const Histories &history);

    // Reads the model and refreshes the tiles and the shown pane.
    void refresh();

    const PerfResource &selection() const { return m_selection; }
    void select(const PerfResource &resource);

    std::vector<PerfTile *> tileWidgets() const;
    // The pane on screen.
    PerfPane *shownPane() const { return m_shown; }
    CpuPane *cpuPane() const { return m_cpu; }
    MemoryPane *memoryPane() const { return m_memory; }
    DiskPane *diskPane() const { return m_disk; }
    GpuPane *gpuPane() const { return m_gpu; }
    NetworkPane *networkPane() const { return m_network; }
    QScrollArea *tileScroll() const { return m_tileScroll; }
    QScrollArea *detailScroll() const { return m_detailScroll; }
    int refreshCount() const { return m_refreshes; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PerfTile *tileFor(const PerfResource &resource);
    void watch(PerfTile *tile);
    void step(PerfTile *from, int direction);
    PerfPane *paneFor(const Snapshot &snapshot);
    template <class Pane> Pane *make(Pane *&slot);

    AppModel &m_model;
    PerfResource m_selection;
    QScrollArea *m_tileScroll;
    QVBoxLayout *m_tileColumn;
    QScrollArea *m_detailScroll;
    QVBoxLayout *m_detailColumn;
    PerfTile *m_cpuTile;
    PerfTile *m_memoryTile;
    PerfTile *m_diskTile;
    PerfTile *m_gpuTile;
    std::map<QString, PerfTile *> m_networkTiles;
    std::vector<PerfTile *> m_order;
    CpuPane *m_cpu = nullptr;
    MemoryPane *m_memory = nullptr;
    DiskPane *m_disk = nullptr;
    GpuPane *m_gpu = nullptr;
    NetworkPane *m_network = nullptr;
    PerfPane *m_shown = nullptr;
    int m_refreshes = 0;
};

} // namespace corvint
