#pragma once

#include "core/CPUStats.h"
#include "ui/kit/LiveChart.h"
#include "ui/pages/performance/PerfPane.h"

#include <vector>

class QAbstractButton;
class QGridLayout;

namespace corvint {

class BigFigure;
class FitLabel;
class LiveChartView;
class ScaledChart;
class Stat;

// The processor: overall use as one chart, or a chart per core, with the time split and the machine's counts.
class CpuPane : public PerfPane {
    Q_OBJECT

public:
    CpuPane(AppModel &model, QWidget *parent = nullptr);

    void refresh(const PerfFrame &frame) override;

    // Columns of the per-core grid: 4 above 8 cores, else half the cores, at least 2.
    static int columns(int cores);
    // "Efficiency core 3  12%": the core's own kind; without kinds every core is a performance core.
    static QString coreLabel(const CPUStats &cpu, int index, double last);
    // The "Cores" figure.
    static QString coresText(const CPUStats &cpu);

    bool showsCores() const;
    ScaledChart *overall() const { return m_overall; }
    QAbstractButton *overallButton() const { return m_overallButton; }
    QAbstractButton *eachCoreButton() const { return m_eachCoreButton; }
    const std::vector<Stat *> &stats() const { return m_stats; }
    std::vector<QString> coreLabels() const;
    std::vector<LiveChartView *> coreCharts() const;
    // How many cells were scrolled out of view at the last refresh and so left as they were.
    int cellsWaiting() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Cell {
        QWidget *widget;
        LiveChartView *chart;
        FitLabel *label;
        // What the cell shows next, kept while the cell is scrolled out of view.
        LiveChart next;
        QString nextLabel;
        bool waiting = false;
    };
    void layOutCores(int cores);
    static void bring(Cell &cell);

    BigFigure *m_figure;
    QAbstractButton *m_overallButton;
    QAbstractButton *m_eachCoreButton;
    ScaledChart *m_overall;
    QWidget *m_grid;
    QGridLayout *m_gridLayout;
    std::vector<Cell> m_cells;
    int m_gridColumns = 0;
    std::vector<Stat *> m_stats;
};

} // namespace corvint
