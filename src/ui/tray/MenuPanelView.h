#pragma once

#include "core/ProcessGroup.h"
#include "ui/tray/MenuPanelActions.h"

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QAbstractButton;
class QVariantAnimation;

namespace corvint {

class AppModel;
class FitLabel;
class LiveChartView;
class LiveFeed;
class MenuRow;
class PanelTopRow;
class SmallTile;
class Tile;
struct Histories;
struct SystemStats;

// The content of the tray's panel: live CPU, memory, disk, network and GPU tiles, the five groups using the most
// processor or memory, and rows to open the window, open the settings or quit. One widget tree, refreshed in
// place on every tick of the feed (while the panel shows) and when the model changes something it shows.
class MenuPanelView : public QWidget {
    Q_OBJECT
public:
    enum class TopMetric { cpu, memory };

    MenuPanelView(AppModel &model, LiveFeed &feed, MenuPanelActions actions, QWidget *parent = nullptr);

    TopMetric topBy() const { return m_topBy; }
    void setTopBy(TopMetric metric);
    // Whether a global shortcut can exist on this desktop; none: it can.
    std::function<bool()> shortcutAvailable;

    void refresh();

protected:
    // Up and Down walk the rows: the list's, then open, settings and quit.
    void keyPressEvent(QKeyEvent *event) override;

public:
    // The groups the list shows: metric above 0, leader pid not 0, largest first (ties in the model's order), five.
    static std::vector<ProcessGroup> topGroups(const std::vector<ProcessGroup> &groups, TopMetric metric);
    static GroupFigure figureOf(TopMetric metric);
    // The network series summed over the interfaces the snapshot lists, aligned at their newest values; an
    // interface that has gone keeps a series in the history, which would show its last traffic for good.
    static std::vector<double> networkSeries(const Histories &history, const SystemStats &system, bool send);

    // The parts, for tests and screenshots.
    FitLabel *cpuValue() const { return m_cpuValue; }
    FitLabel *cpuUser() const { return m_cpuUser; }
    FitLabel *cpuSystem() const { return m_cpuSystem; }
    FitLabel *processCount() const { return m_processes; }
    LiveChartView *cpuChart() const { return m_cpuChart; }
    SmallTile *memoryTile() const { return m_memory; }
    SmallTile *diskTile() const { return m_disk; }
    SmallTile *networkTile() const { return m_network; }
    SmallTile *gpuTile() const { return m_gpu; }
    Tile *topTile() const { return m_topTile; }
    const std::array<PanelTopRow *, 5> &topRows() const { return m_slots; }
    QAbstractButton *cpuChoice() const { return m_byCpu; }
    QAbstractButton *memoryChoice() const { return m_byMemory; }
    MenuRow *openRow() const { return m_open; }
    MenuRow *settingsRow() const { return m_settings; }
    MenuRow *quitRow() const { return m_quit; }
    // The spring that moves the top list's rows to their new places after a change of ranks, while it runs.
    QVariantAnimation *reorder() const { return m_reorder; }

private:
    void refreshTop();
    std::vector<QWidget *> walkableRows() const;
    // Moves each row from where its group showed before to its own place, with the design's spring.
    // A row on its way: where the layout put it, and how far above (negative) or below it it starts.
    struct Slide {
        PanelTopRow *slot;
        QPoint home;
        int offset;
    };
    void slide(std::vector<Slide> offsets);
    void placeSliding(double progress);

    AppModel &m_model;
    MenuPanelActions m_actions;
    TopMetric m_topBy = TopMetric::cpu;

    FitLabel *m_cpuValue;
    LiveChartView *m_cpuChart;
    FitLabel *m_cpuUser;
    FitLabel *m_cpuSystem;
    FitLabel *m_processes;
    SmallTile *m_memory;
    SmallTile *m_disk;
    SmallTile *m_network;
    SmallTile *m_gpu;
    Tile *m_topTile;
    QAbstractButton *m_byCpu;
    QAbstractButton *m_byMemory;
    std::array<PanelTopRow *, 5> m_slots{};
    MenuRow *m_open;
    MenuRow *m_settings;
    MenuRow *m_quit;
    QVariantAnimation *m_reorder = nullptr;
    // The rows on their way, each with its distance still to go at the start.
    std::vector<Slide> m_sliding;
};

} // namespace corvint
