#pragma once

#include "ui/pages/performance/PerfPane.h"

#include <vector>

namespace corvint {

class BigFigure;
class FitLabel;
class LiveChartView;
class MemoryBar;
class ScaledChart;
class Stat;

// Memory: what is in use over time, what holds it, the pressure and the apps holding the most.
class MemoryPane : public PerfPane {
    Q_OBJECT

public:
    MemoryPane(AppModel &model, QWidget *parent = nullptr);

    void refresh(const PerfFrame &frame) override;

    // "Normal" below 2, "Rising" below 4, else "High".
    static QString pressureText(std::int64_t level);

    BigFigure *figure() const { return m_figure; }
    ScaledChart *chart() const { return m_chart; }
    MemoryBar *bar() const { return m_bar; }
    const std::vector<Stat *> &stats() const { return m_stats; }
    LiveChartView *pressureChart() const { return m_pressure; }

private:
    BigFigure *m_figure;
    ScaledChart *m_chart;
    MemoryBar *m_bar;
    std::vector<Stat *> m_stats;
    LiveChartView *m_pressure;
};

} // namespace corvint
